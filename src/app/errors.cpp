/*
 * Turns failures from the transport, HTTP statuses and the gateway's GraphQL errors into sentences
 * a user can read, keeping the technical cause apart under a short reference. Each path first
 * settles an ErrorKind, which picks the wording and whether a retry is offered; mintUserError then
 * scrubs the cause, logs it, stores it and tells the registered listeners. Gateway messages that
 * already read as plain prose skip the minting and are shown nearly as sent. The raw-text store
 * and the listener list are process-wide, each behind its own mutex, so errors can be made on any
 * thread.
 */
#include "app/errors.hpp"

#include <re2/re2.h>
#include <utf8proc.h>

#include <array>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "app/encoding.hpp"
#include "app/error_sink.hpp"
#include "app/log.hpp"
#include "app/scrub.hpp"
#include "app/strings.hpp"

namespace qrv {

namespace {

// With kRawMaxBytes this bounds the stored text: 128 entries of 4096 bytes are 512 KiB at most.
constexpr std::size_t kRawStoreSize = 128;
constexpr std::size_t kRawMaxBytes = 4096;
constexpr std::size_t kRawScrubBytes = 64 * 1024;
// Counted in bytes, not characters, so accented or curly-quoted text reaches the limit sooner.
constexpr std::size_t kProseMaxBytes = 280;

// Compares bytes exactly, so callers that look for words lower-case the haystack first. An empty
// needle would match everything.
bool containsAny(std::string_view haystack, std::initializer_list<std::string_view> needles) {
  for (auto n : needles)
    if (haystack.find(n) != std::string_view::npos) return true;
  return false;
}

// Only a view: the text behind s must outlive the piece.
re2::StringPiece piece(std::string_view s) { return {s.data(), s.size()}; }

// The raw-error store: reference -> raw text, oldest first.
class RawStore {
 public:
  // A reference seen again gets the new text but keeps its place in the queue, so order_ holds
  // each key once and matches the keys of map_. Adding a 129th reference evicts the first one.
  void remember(const std::string& reference, std::string raw) {
    std::lock_guard lock(mu_);
    auto [it, inserted] = map_.insert_or_assign(reference, std::move(raw));
    if (inserted) order_.push_back(reference);
    while (order_.size() > kRawStoreSize) {
      map_.erase(order_.front());
      order_.pop_front();
    }
  }
  // Returns a copy, because the entry may be evicted as soon as the lock is released.
  std::string find(const std::string& reference) const {
    std::lock_guard lock(mu_);
    auto it = map_.find(reference);
    return it == map_.end() ? std::string() : it->second;
  }

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::string> map_;
  std::deque<std::string> order_;
};

// Built on first use, which C++ makes thread-safe, so an error made during another file's static
// initialisation still finds a working store.
RawStore& rawStore() {
  static RawStore store;
  return store;
}

// The listeners that receive every UserError with a reference (the client-error auditor of
// each application object alive).
class ListenerRegistry {
 public:
  void add(UserErrorListener* l) {
    std::lock_guard lock(mu_);
    listeners_.push_back(l);
  }
  // Erases every entry equal to l, so a listener registered twice hears nothing more once either
  // registration ends.
  void remove(UserErrorListener* l) {
    std::lock_guard lock(mu_);
    std::erase(listeners_, l);
  }
  // Under the lock, so that a listener is never called once its removal has returned.
  void tell(const UserError& error, std::string_view what) {
    // The mutex is not recursive: a listener that makes a UserError with a reference, or adds or
    // removes a subscription, from inside the call would deadlock here.
    std::lock_guard lock(mu_);
    for (auto* l : listeners_) l->userErrorMade(error, what);
  }

 private:
  std::mutex mu_;
  std::vector<UserErrorListener*> listeners_;  // guarded by mu_
};

ListenerRegistry& listeners() {
  static ListenerRegistry registry;
  return registry;
}

// Takes five bits at a time from the top of the byte stream and stops after `chars` characters.
// Four bytes with chars = 6 give 1, 2, 1 and 2 characters in turn; the last 2 of the 32 bits go
// unused.
std::string base32Prefix(const std::string& bytes, std::size_t chars) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (unsigned char c : bytes) {
    buffer = (buffer << 8) | c;
    bits += 8;
    // Bits already used stay in the buffer above `bits`; the mask with 31 hides them.
    while (bits >= 5 && out.size() < chars) {
      out += kAlphabet[(buffer >> (bits - 5)) & 31];
      bits -= 5;
    }
  }
  // When the bytes run out early, the remaining one to four bits are filled up with zeros on the
  // right to make a last character.
  if (out.size() < chars && bits > 0) out += kAlphabet[(buffer << (5 - bits)) & 31];
  return out;
}

// Decodes one UTF-8 character at s[i]; returns its length (0 when invalid).
std::size_t decodeUTF8(std::string_view s, std::size_t i, utf8proc_int32_t& cp) {
  const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                                  static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
  // utf8proc gives a negative code for malformed bytes and 0 for empty input; both become 0, so
  // callers have one value to test and must move on by themselves.
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

}  // namespace

std::string_view kindName(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::Auth:
      return "auth";
    case ErrorKind::Permission:
      return "permission";
    case ErrorKind::Offline:
      return "offline";
    case ErrorKind::Timeout:
      return "timeout";
    case ErrorKind::Server:
      return "server";
    case ErrorKind::Unknown:
      return "unknown";
  }
  // Reached only by a value outside the enumerators. With no default label in the switch, a
  // compiler can warn when a new kind is left out.
  return "unknown";
}

// The reference is empty when no random bytes could be had; the message then stands alone instead
// of showing an empty "(ref )".
std::string UserError::text() const {
  return reference.empty() ? message : message + " (ref " + reference + ")";
}

std::string newReference() {
  auto bytes = randomBytes(4);
  if (!bytes) return {};
  // Six characters of five bits need 30 bits, which is why four random bytes are enough.
  // References are random, not checked for uniqueness.
  return "QRV-" + base32Prefix(*bytes, 6);
}

// Words the failure for the reader and says whether trying again can help: Auth and Permission are
// not retryable, the other kinds are. `what` is placed in mid-sentence, so it should read as a
// noun phrase: "your calls" with Offline and read gives "We couldn't reach Quorvel, so your calls
// couldn't be loaded. ..."
Message messageFor(ErrorKind kind, std::string_view what, bool read) {
  const bool blank = trimSpace(what).empty();
  if (read) {
    const std::string w = blank ? "this" : std::string(what);
    switch (kind) {
      case ErrorKind::Auth:
        return {"Your session has expired, so " + w + " couldn't be loaded. Sign in again.", false};
      case ErrorKind::Server:
        return {"Something went wrong on our side, so " + w +
                    " couldn't be loaded. Try again in a moment.",
                true};
      case ErrorKind::Offline:
        return {"We couldn't reach Quorvel, so " + w +
                    " couldn't be loaded. Check your internet connection.",
                true};
      case ErrorKind::Timeout:
        return {"Quorvel is taking longer than usual to respond, so " + w +
                    " couldn't be loaded. Try again in a moment.",
                true};
      case ErrorKind::Permission:
        return {"Your account doesn't have access to " + w +
                    ". Ask an administrator to check your access.",
                false};
      // Unknown leaves the switch for the general sentence below, which also serves a value
      // outside the enumerators.
      case ErrorKind::Unknown:
        break;
    }
    return {"Something went wrong, so " + w + " couldn't be loaded. Try again.", true};
  }
  const std::string w = blank ? "that request" : std::string(what);
  switch (kind) {
    case ErrorKind::Auth:
      return {"Your session has ended, so " + w + " couldn't be completed. Please sign in again.",
              false};
    case ErrorKind::Server:
      return {"Something went wrong on our side and " + w +
                  " didn't finish. Please try again in a moment — our team has been notified.",
              true};
    case ErrorKind::Offline:
      return {"We couldn't reach Quorvel, so " + w +
                  " didn't go through. Check your internet connection and try again — nothing has "
                  "been lost.",
              true};
    case ErrorKind::Timeout:
      return {"Quorvel is taking longer than usual to respond, so " + w +
                  " didn't finish. Please try again in a moment.",
              true};
    // The one write sentence that does not mention `what`.
    case ErrorKind::Permission:
      return {
          "Your account doesn't have permission to do this. Ask your administrator to check your "
          "access.",
          false};
    case ErrorKind::Unknown:
      break;
  }
  return {"Something went wrong and " + w + " didn't finish. Please try again.", true};
}

// The single place where a UserError is made; the other constructors of user errors in this code
// end here. The message is used as given, while raw is scrubbed and capped before anything else
// sees it.
Error mintUserError(ErrorKind kind, std::string_view what, std::string message, bool retryable,
                    std::string_view raw) {
  auto ue = std::make_shared<UserError>();
  ue->kind = kind;
  ue->reference = newReference();
  ue->message = std::move(message);
  ue->retryable = retryable;
  // Secrets never reach the log, the store or the page, whatever the failure carried. The
  // text is capped after scrubbing, so a cut never leaves half a secret unrecognised; the
  // first cut only bounds the scrubbing work and lies far beyond what is kept.
  ue->raw = std::string(cutUTF8(scrubCause(cutUTF8(raw, kRawScrubBytes)), kRawMaxBytes));
  // Both free texts are escaped, so a line break inside the cause or the subject cannot split the
  // log entry in two.
  log::logf("[err] %s ref=%s what=%s raw=%s", std::string(kindName(kind)).c_str(),
            ue->reference.c_str(), quoteText(what).c_str(), escapeControls(ue->raw).c_str());
  // Stored before the listeners are told, so a listener can already look the raw text up by its
  // reference. Without a reference the error is still logged and returned, but neither stored nor
  // announced.
  rememberRaw(ue->reference, ue->raw);
  if (!ue->reference.empty()) listeners().tell(*ue, what);
  // text() has to be read before ue is moved into the error on the next line.
  Error e{ue->text()};
  e.user = std::move(ue);
  return e;
}

Error newUserError(ErrorKind kind, std::string_view what, bool read, std::string_view raw) {
  Message m = messageFor(kind, what, read);
  return mintUserError(kind, what, std::move(m.text), m.retryable, raw);
}

// An error that already carries a UserError passes through unchanged, so it keeps its first
// reference and wording and is not logged or announced twice as it travels up.
Error asUserError(const Error& error, std::string_view what, bool read) {
  if (error.user) return error;
  return newUserError(classifyText(error.text), what, read, error.text);
}

Error transportUserError(const TransportFault& fault, std::string_view what, bool read) {
  return newUserError(classify(fault), what, read, fault.text);
}

// Maps only 401, 403 and everything from 500 up; other statuses stay Unknown. So 404 gives the
// general sentence and 503 the "on our side" one.
Error httpStatusError(int status, std::string_view what, bool read, std::string_view raw) {
  ErrorKind kind = ErrorKind::Unknown;
  if (status == 401)
    kind = ErrorKind::Auth;
  else if (status == 403)
    kind = ErrorKind::Permission;
  else if (status >= 500)
    kind = ErrorKind::Server;
  return newUserError(kind, what, read, raw);
}

// The cause decides where it is specific. Other leaves the switch and is judged by the fault's
// text instead.
ErrorKind classify(const TransportFault& fault) {
  using C = TransportFault::Cause;
  switch (fault.cause) {
    case C::DeadlineExceeded:
    case C::TimedOut:
      return ErrorKind::Timeout;
    case C::ConnectionRefused:
    case C::ConnectionReset:
    case C::ConnectionAborted:
    case C::HostUnreachable:
    case C::NetworkUnreachable:
    case C::NetworkDown:
    case C::BrokenPipe:
    case C::NameResolution:
    case C::NetworkOperation:
    case C::HttpRequest:
      return ErrorKind::Offline;
    // An answer did arrive, so the connection is not to blame and the user is not sent to check
    // it.
    case C::ResponseTooLarge:
      return ErrorKind::Server;
    case C::Other:
      break;
  }
  return classifyText(fault.text);
}

// Recognises Windows socket wording and yields only Offline or Unknown; the phrases must be lower
// case because the text is lowered first. The semaphore timeout counts as Offline too, not
// Timeout.
ErrorKind classifyText(std::string_view text) {
  const std::string lower = toLowerASCII(text);
  if (containsAny(
          lower, {"wsarecv", "wsasend", "forcibly closed by the remote host", "actively refused it",
                  "connectex", "a socket operation was attempted to an unreachable",
                  "the semaphore timeout period has expired"}))
    return ErrorKind::Offline;
  return ErrorKind::Unknown;
}

// True when the GraphQL document starts with a query, after leading comment lines: "# list\nquery
// A { id }" and "{ id }" are reads. Anything else, including an empty document or one that opens
// with a fragment, counts as a write.
bool operationOfQuery(std::string_view document) {
  std::string_view d = trimSpace(document);
  while (!d.empty() && d.front() == '#') {
    const auto nl = d.find('\n');
    if (nl == std::string_view::npos) return false;  // a comment to the end: a write
    d = trimSpace(d.substr(nl + 1));
  }
  if (!d.empty() && d.front() == '{') return true;
  if (d.substr(0, 5) != "query") return false;
  // Exactly "query" is accepted here, which also keeps d[5] below within range.
  if (d.size() == 5) return true;
  const char c = d[5];
  const bool nameChar =
      (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  // The keyword must end here: "query{" and "query (" pass, "queryAll" does not.
  return !nameChar;
}

bool operationOfMethod(std::string_view method) {
  const std::string m = toUpperASCII(trimSpace(method));
  return m == "GET" || m == "HEAD";
}

// Joins the shown text and the kept cause, so a search for a phrase also finds wording that was
// replaced by a friendlier sentence.
std::string errorAndCause(const Error& error) {
  if (error.user && !error.user->raw.empty()) return error.text + " " + error.user->raw;
  return error.text;
}

// The credential phrases may stand anywhere in the message, but the "not found" ones must be the
// whole of it. "User not found." counts, while "user not found in this team" may concern another
// user and does not.
bool isRejectedSignIn(std::string_view message) {
  const std::string lower = toLowerASCII(message);
  if (containsAny(lower, {"invalid credentials", "invalid password", "invalid email or password",
                          "incorrect password", "wrong password", "bad credentials"}))
    return true;
  // t points into lower, which must stay alive and unchanged while t is used.
  std::string_view t = trimSpace(lower);
  while (!t.empty() && (t.back() == '.' || t.back() == '!')) t.remove_suffix(1);
  return t == "user not found" || t == "account not found";
}

// Errs towards true: one hit in any of the tests keeps the message from being shown as it is.
// Substrings, whole words, number patterns and web addresses are tried in turn.
bool looksTechnical(std::string_view message) {
  // Entries must be lower case, and the size must equal their number: spare slots would be empty
  // strings, which are found in every text.
  static constexpr std::array<std::string_view, 75> kPhrases = {
      "panic:",
      "runtime error",
      "nil pointer",
      "sql:",
      "database is closed",
      "driver:",
      "dial tcp",
      "read tcp",
      "write tcp",
      "no such host",
      "x509:",
      "tls:",
      "json: cannot unmarshal",
      "invalid memory address",
      "goroutine ",
      "context deadline exceeded",
      "context canceled",
      "connection refused",
      "connection reset",
      "broken pipe",
      "i/o timeout",
      "foreign key",
      "constraint fails",
      "constraint failed",
      "child row",
      "parent row",
      "duplicate entry",
      "duplicate key",
      "deadlock",
      "lock wait timeout",
      "unknown column",
      "unknown table",
      "syntax error",
      "sqlstate",
      "data too long",
      "out of range value",
      "incorrect integer value",
      "incorrect datetime value",
      "incorrect string value",
      "doesn't have a default value",
      "cannot be null",
      "no rows in result set",
      "record not found",
      "mysql",
      "data truncated",
      "too many connections",
      "subquery returns more than",
      "check constraint",
      "commands out of sync",
      "invalid connection",
      "bad connection",
      "where conditions required",
      "duplicated key not allowed",
      "should be pointer to",
      "primary key required",
      "unsupported data type",
      "internal system error",
      "rpc error",
      "code = ",
      "desc = ",
      "cannot query field",
      "unknown argument",
      "unknown type",
      "of required type",
      "is required, but it was not provided",
      "expected type",
      "is not defined by type",
      "got invalid value",
      "cannot parse",
      "variable \"$",
      "unmarshal",
      "strconv.",
      "invalid character",
      "unexpected end of",
      "invalid uuid"};
  // Four digits exactly, as in "Error 1062"; the next pattern takes codes in brackets such as
  // "(23000)", "(HY000)" or "(42S02)".
  static const RE2 errorNumber(R"((?i)\berror\s+\d{4}\b)");
  static const RE2 stateCode(R"((?i)\((?:\d{5}|hy\d{3}|\d{2}s\d{2})\))");
  const std::string lower = toLowerASCII(message);
  if (lower.rfind("input:", 0) == 0) return true;
  for (auto p : kPhrases)
    if (lower.find(p) != std::string::npos) return true;
  // These are too short to search for as substrings: "nil" would hit "vanilla" and "null" would
  // hit "annulled". So they are compared with whole words only.
  static constexpr std::array<std::string_view, 13> kWords = {
      "eof",     "nil",  "null", "gorm", "uuid",  "jwt",       "sql",
      "graphql", "json", "tcp",  "grpc", "redis", "stacktrace"};
  std::size_t i = 0;
  while (i < lower.size()) {
    // An underscore or hyphen ends a word, so "user_uuid" yields "uuid" and counts as technical.
    auto isWordChar = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    while (i < lower.size() && !isWordChar(lower[i])) ++i;
    std::size_t j = i;
    while (j < lower.size() && isWordChar(lower[j])) ++j;
    const std::string_view word = std::string_view(lower).substr(i, j - i);
    for (auto w : kWords)
      if (word == w) return true;
    i = j;
  }
  if (RE2::PartialMatch(piece(message), errorNumber) ||
      RE2::PartialMatch(piece(message), stateCode))
    return true;
  return lower.find("http://") != std::string::npos || lower.find("https://") != std::string::npos;
}

// Decides whether a gateway message can be shown to the user as written: it must have at least two
// words, fit the size cap and hold nothing that looks like code, an identifier or a path. hasCode
// says that the gateway sent an error code along with it, which relaxes the colon rule.
bool readsAsProseAllowingColon(std::string_view message, bool hasCode) {
  static const RE2 variableRef(R"(\$[A-Za-z_])");
  static const RE2 wordColon(R"(\w: [a-z])");
  static const RE2 curlyQuoted("“[^”]*”");
  static const RE2 snakeCase(R"(\b[A-Za-z][A-Za-z0-9]*_[A-Za-z0-9_]+\b)");
  static const RE2 uuid(R"((?i)\b[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\b)");
  static const RE2 longHex(R"((?i)\b(?:0x)?[0-9a-f]{16,}\b)");
  static const RE2 dottedOrFile(
      R"(\b[A-Za-z_]\w*\.[A-Za-z_]\w*\.[A-Za-z_]\w*\b|\b\w+\.(?:go|ts|tsx|js|sql|py|java|kt|swift)\b)");
  static const RE2 camel(R"(\b([a-z]+[A-Z][A-Za-z0-9]*)\b)");

  const std::string_view m = trimSpace(message);
  if (m.empty() || m.size() > kProseMaxBytes || m.find(' ') == std::string_view::npos) return false;
  if (looksTechnical(m)) return false;
  if (RE2::PartialMatch(piece(m), variableRef)) return false;
  // A colon before a lower-case word is typical of chained errors: "save failed: row missing" is
  // refused without a code and may pass with one.
  if (!hasCode && RE2::PartialMatch(piece(m), wordColon)) return false;
  std::string copy(m);
  // Text in curly quotes is taken as a name someone chose, so “my_file” must not fail the
  // identifier tests. Only the checks from here on use the copy; the earlier ones saw the quoted
  // text too.
  RE2::GlobalReplace(&copy, curlyQuoted, "“name”");
  if (containsAny(copy, {"`", "{", "}", "[", "]", "<", ">", "=", "\\", "|", "::", "\n", "\t"}))
    return false;
  if (RE2::PartialMatch(copy, snakeCase) || RE2::PartialMatch(copy, uuid) ||
      RE2::PartialMatch(copy, longHex))
    return false;
  // Catches three dotted identifiers such as "app.user.name" and source file names such as
  // "main.go"; two plain words joined by a dot pass.
  if (RE2::PartialMatch(copy, dottedOrFile)) return false;
  re2::StringPiece input(copy);
  std::string word;
  // Walks through each word that starts in lower case and has a capital later. "attorneyId" ends
  // the test with false, while product spellings such as "iPhone" are let through. input views
  // copy, so copy must not change during the loop.
  while (RE2::FindAndConsume(&input, camel, &word)) {
    const std::string lower = toLowerASCII(word);
    if (lower != "iphone" && lower != "ipad" && lower != "ios" && lower != "ipados" &&
        lower != "macos" && lower != "icloud" && lower != "imac" && lower != "ipod" &&
        lower != "ebay")
      return false;
  }
  return true;
}

// Tidies a message for display: "call ended" becomes "Call ended.". A text without a space is
// returned trimmed but otherwise untouched, since it may be a code rather than a sentence.
std::string asSentence(std::string_view message) {
  const std::string_view m = trimSpace(message);
  if (m.find(' ') == std::string_view::npos) return std::string(m);
  std::string out;
  utf8proc_int32_t first = 0;
  const std::size_t len = decodeUTF8(m, 0, first);
  // Only a lower-case letter is changed; invalid UTF-8 gives length 0 and leaves the text as it
  // was.
  if (len > 0 && utf8proc_category(first) == UTF8PROC_CATEGORY_LL && first != 0xDF) {
    // ß has no single upper-case letter of its own in simple case mapping: it stays.
    utf8proc_uint8_t buf[4];
    const auto n = utf8proc_encode_char(utf8proc_toupper(first), buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
    out.append(m.substr(len));
  } else {
    out = std::string(m);
  }
  // Compared as whole UTF-8 strings, because "…" and "”" take several bytes each.
  static constexpr std::array<std::string_view, 8> kEnds = {".", "!",  "?", "…",
                                                            ")", "\"", "'", "”"};
  for (auto e : kEnds)
    if (out.size() >= e.size() && out.compare(out.size() - e.size(), e.size(), e) == 0) return out;
  return out + ".";
}

bool isPermissionWording(std::string_view message) {
  return containsAny(toLowerASCII(message),
                     {"forbidden", "permission denied", "access denied", "not authorized",
                      "not authorised", "not permitted", "not allowed"});
}

// Sorts a GraphQL error by a chain of tests whose order matters, from special cases to the general
// sentence. Some results are a plain Error with no reference, log entry or listener call; the rest
// are minted with the message and code as their raw text.
Error gatewayErrorWithCode(std::string_view rawMessage, std::string_view rawCode,
                           std::string_view what, bool read) {
  const std::string_view message = trimSpace(rawMessage);
  const std::string_view code = trimSpace(rawCode);
  if (message.empty()) return newUserError(ErrorKind::Unknown, what, read, "empty graphql error");
  // An ordinary mistake by the user, so it gets a fixed sentence and no reference.
  if (isRejectedSignIn(message)) return Error{"That email or password is not correct."};
  std::string raw(message);
  if (!code.empty()) raw += " [code " + std::string(code) + "]";
  // Has to come before looksTechnical: a database message naming this constraint would usually
  // contain "foreign key" and end up as a Server error.
  if (toLowerASCII(message).find("fk_attorney_presence_attorney") != std::string::npos) {
    return mintUserError(
        ErrorKind::Permission, what,
        "We couldn't find an attorney profile for your sign-in, so you can't go online to take "
        "calls. Sign out and sign in again. If this keeps happening, ask an administrator to "
        "check your attorney profile.",
        false, raw);
  }
  const std::string upperCode = toUpperASCII(code);
  if (upperCode == "GRAPHQL_VALIDATION_FAILED" || upperCode == "GRAPHQL_PARSE_FAILED" ||
      upperCode == "INTERNAL_SERVER_ERROR" || upperCode == "INTERNAL" ||
      upperCode == "BAD_USER_INPUT" || upperCode == "PERSISTED_QUERY_NOT_FOUND" ||
      looksTechnical(message))
    return newUserError(ErrorKind::Server, what, read, raw);
  // Passed on letter for letter, so that code can compare them. The prose test would refuse them
  // for having no space, and they would become Unknown.
  if (message == "CALL_ALREADY_ANSWERED" || message == "CALL_ENDED")
    return Error{std::string(message)};
  // Tried before the permission wording, so a full sentence such as "You are not allowed to edit
  // this call" keeps its own words, while a bare "forbidden" gets the standard Permission text.
  if (readsAsProseAllowingColon(message, !code.empty())) return Error{asSentence(message)};
  if (isPermissionWording(message)) return newUserError(ErrorKind::Permission, what, read, raw);
  return newUserError(ErrorKind::Unknown, what, read, raw);
}

// Puts the text in double quotes with control, invisible and malformed content escaped, so it
// stays on one line and every odd byte can be seen in a log.
std::string quoteText(std::string_view text) {
  std::string out = "\"";
  std::size_t i = 0;
  while (i < text.size()) {
    // Unsigned, so that bytes from 0x80 up do not become negative and pass for ASCII.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\a':
          out += "\\a";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\v':
          out += "\\v";
          break;
        default:
          if (c < 0x20 || c == 0x7F)
            out += strprintf("\\x%02x", c);
          else
            out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    utf8proc_int32_t cp = 0;
    const std::size_t n = decodeUTF8(text, i, cp);
    if (n == 0) {
      // Only one byte is escaped and skipped, so decoding can pick up again at the next valid
      // character.
      out += strprintf("\\x%02x", c);
      ++i;
      continue;
    }
    const auto cat = utf8proc_category(cp);
    const bool printable = cat != UTF8PROC_CATEGORY_CC && cat != UTF8PROC_CATEGORY_CF &&
                           cat != UTF8PROC_CATEGORY_ZL && cat != UTF8PROC_CATEGORY_ZP &&
                           cat != UTF8PROC_CATEGORY_CS && cat != UTF8PROC_CATEGORY_CO &&
                           cat != UTF8PROC_CATEGORY_CN;
    if (printable)
      out.append(text.substr(i, n));
    else if (cp <= 0xFFFF)
      out += strprintf("\\u%04x", static_cast<unsigned>(cp));
    else
      out += strprintf("\\U%08x", static_cast<unsigned>(cp));
    i += n;
  }
  return out + "\"";
}

// Keeps only a reference, so the listener must outlive the subscription and be ready for calls
// from other threads as soon as this returns.
UserErrorSubscription::UserErrorSubscription(UserErrorListener& listener) : listener_(listener) {
  listeners().add(&listener_);
}

// remove() waits for the lock that tell() holds during its calls, so a listener must not destroy
// its own subscription from within userErrorMade.
UserErrorSubscription::~UserErrorSubscription() { listeners().remove(&listener_); }

// Does nothing without a reference or a text. It caps the text but does not scrub it;
// mintUserError passes it already scrubbed.
void rememberRaw(const std::string& reference, std::string_view raw) {
  if (reference.empty() || raw.empty()) return;
  rawStore().remember(reference, std::string(cutUTF8(raw, kRawMaxBytes)));
}

// Surrounding spaces are ignored, but case matters. The result is empty for a blank or unknown
// reference and for one evicted by newer errors.
std::string rawForReference(std::string_view reference) {
  const std::string_view ref = trimSpace(reference);
  if (ref.empty()) return {};
  return rawStore().find(std::string(ref));
}

}  // namespace qrv
