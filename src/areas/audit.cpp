/*
 * Collects user-facing failures, from the back end through auditFailure and from the front end
 * through RecordClientError, and files them with the gateway from one worker thread. Both paths
 * meet in enqueue, which cleans the texts, drops known references and holds back repeats. flush
 * then takes each due record through the session check, the rate limit and the send, after which
 * finish or retryLater settles it. The queue and its indexes share mu_, which is not held during a
 * send; the session has a lock of its own. Until start or setSender installs a sender, flush
 * leaves the queue as it is.
 */
#include "areas/audit.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/config.hpp"
#include "app/json_parse.hpp"
#include "app/log.hpp"
#include "app/operations.hpp"
#include "app/scrub.hpp"
#include "app/strings.hpp"

namespace qrv {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kQueueSize = 100;
// Bounds the memory of filed references: the oldest is forgotten first and then no longer counts
// as sent.
constexpr std::size_t kSentSize = 256;
constexpr std::size_t kFiledSize = 512;
constexpr std::size_t kHeldSize = 256;
constexpr std::size_t kSendsPerWindow = 20;
constexpr auto kSendWindow = 60s;
constexpr auto kRepeatWindow = 10min;
constexpr auto kMergeDelay = 2s;  // a front-end report that follows may still add where
constexpr auto kSessionWait = 30s;
constexpr auto kRetryStep = 30s;
// Counts the retries after the first send, so a record whose sends keep failing is dropped after
// the fifth.
constexpr int kRetries = 4;
constexpr auto kSendLimit = 15s;
constexpr std::size_t kAnswerBytes = 64 * 1024;
constexpr std::size_t kIdBytes = 64;
constexpr std::size_t kTextBytes = 512;
constexpr std::size_t kCauseBytes = 4096;
// Only bounds the scrubbing work: far beyond anything that is kept.
constexpr std::size_t kScrubInputBytes = 64 * 1024;

constexpr std::string_view kTryAgainLater = "audit: try again later";
constexpr std::string_view kNoCause = "(no cause recorded)";
constexpr std::string_view kRepeatPrefix = "(repeat of ";
constexpr std::string_view kBeforeSignIn = "[before sign-in] ";

// Scrubbed first and clipped after, so that a cut never leaves half a secret unrecognised.
std::string cleanField(std::string_view text, std::size_t maxBytes) {
  return clipText(scrubCause(cutUTF8(text, kScrubInputBytes)), maxBytes);
}

// Two failures are the same when user, kind, operation and cause agree. Reference, where and shown
// are left out because they can differ between repeats.
std::string signatureOf(const ClientErrorRecord& r) {
  std::string sig;
  sig.reserve(r.subject.size() + r.kind.size() + r.what.size() + r.cause.size() + 3);
  for (const std::string* part : {&r.subject, &r.kind, &r.what, &r.cause}) {
    // Each part after the first gets a separator, even when the subject is empty, so "ab" and "c"
    // do not give the same signature as "a" and "bc".
    if (!sig.empty() || part != &r.subject) sig.push_back('\0');
    sig += *part;
  }
  return sig;
}

// The flag decides whether flush tries again; the wording only reaches the log, once the retries
// are used up.
AuditSendFailure retryable(std::string detail) {
  std::string text(kTryAgainLater);
  if (!detail.empty()) text += ": " + detail;
  return {true, std::move(text)};
}

// A GraphQL answer: an object whose `errors`, when present, lists objects.
bool isGraphQLAnswer(const Json& answer) {
  if (!answer.is_object()) return false;
  auto errs = answer.find("errors");
  if (errs == answer.end() || errs->is_null()) return true;
  if (!errs->is_array()) return false;
  return std::all_of(errs->begin(), errs->end(), [](const Json& e) {
    if (!e.is_object()) return false;
    // An entry without a message still counts as an error; sendClientError then reports it with an
    // empty text.
    auto m = e.find("message");
    return m == e.end() || m->is_string() || m->is_null();
  });
}

}  // namespace

// Text that fits is returned as it is, and only longer text is walked character by character. With
// maxBytes 4, "abcé" takes five bytes: the cut keeps the first half of the é, which does not
// decode and is dropped, leaving "abc".
std::string clipText(std::string_view text, std::size_t maxBytes) {
  const std::string_view t = trimSpace(text);
  if (t.size() <= maxBytes) return std::string(t);
  const std::string_view cut = t.substr(0, maxBytes);
  std::string out;
  out.reserve(cut.size());
  std::size_t i = 0;
  while (i < cut.size()) {
    utf8proc_int32_t cp = 0;
    const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(cut.data() + i),
                                    static_cast<utf8proc_ssize_t>(cut.size() - i), &cp);
    if (n > 0) {
      out.append(cut.substr(i, static_cast<std::size_t>(n)));
      i += static_cast<std::size_t>(n);
    } else {
      ++i;  // a byte that is no part of a whole character
    }
  }
  return out;
}

// Sorts the outcome into filed, try later or final. A missing session, a transport fault, a 5xx, a
// 401 and an authentication error inside the answer may be retried; an undecodable answer, any
// other GraphQL error and a remaining status of 400 or more are final.
std::optional<AuditSendFailure> sendClientError(HttpClient& http, const AuditSession& session,
                                                const ClientErrorRecord& record,
                                                const AuditClientInfo& info, std::stop_token stop) {
  if (session.jwt.empty() || session.gqlURL.empty()) return retryable("");
  Json input = {{"app", "tavrin-desktop"},       {"version", info.version},
                {"channel", info.channel},       {"platform", info.platform},
                {"reference", record.reference}, {"cause", record.cause}};
  // Empty optional fields are left out of the input. Reference and cause go in unconditionally, as
  // enqueue lets neither be empty.
  if (!record.kind.empty()) input["kind"] = record.kind;
  if (!record.where.empty()) input["where"] = record.where;
  if (!record.what.empty()) input["what"] = record.what;
  if (!record.shown.empty()) input["shown"] = record.shown;
  const Json body = {{"query", ops::kRecordClientError},
                     {"variables", {{"input", std::move(input)}}}};

  HttpRequest req;
  req.method = "POST";
  req.url = session.gqlURL;
  req.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + session.jwt}};
  // Invalid UTF-8 is replaced because dump throws on it by default, and clipText passes on short
  // texts without checking their bytes.
  req.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
  req.totalLimit = kSendLimit;
  HttpOutcome outcome = http.send(std::move(req), std::move(stop));
  if (auto* fault = std::get_if<TransportFault>(&outcome)) return retryable(fault->text);
  HttpResponse& resp = std::get<HttpResponse>(outcome);
  // An answer cut here will as a rule no longer parse and so ends as a final failure, unless its
  // status is one to retry.
  if (resp.body.size() > kAnswerBytes) resp.body.resize(kAnswerBytes);
  // Tested before parsing: such an answer need not be JSON, and would otherwise be taken for
  // undecodable and never retried.
  if (resp.status >= 500 || resp.status == 401) return retryable("http " + resp.statusLine);

  auto parsed = parseJSON(resp.body);
  if (!parsed || !isGraphQLAnswer(parsed.value()))
    return AuditSendFailure{false, "http " + resp.statusLine + ": undecodable answer"};
  const Json& answer = parsed.value();
  auto errs = answer.find("errors");
  if (errs == answer.end() || !errs->is_array() || errs->empty()) {
    // A refusal by status is no filing, whatever the body says.
    if (resp.status >= 400) return AuditSendFailure{false, "http " + resp.statusLine};
    return std::nullopt;
  }
  const Json& first = (*errs)[0];
  auto m = first.find("message");
  const std::string message = m != first.end() && m->is_string() ? m->get<std::string>() : "";
  // A refused token is worth another try, because flush takes the session afresh for each record
  // and may find a newer token by then.
  if (isAuthError(resp.status, &answer)) return retryable(message);
  return AuditSendFailure{false, message};
}

ClientAuditor::ClientAuditor() : ClientAuditor(Options{}) {}

ClientAuditor::ClientAuditor(Options options) : opt_(std::move(options)) {
  if (!opt_.now) opt_.now = [] { return AuditClock::now(); };
  if (!opt_.backendKnows)
    opt_.backendKnows = [](std::string_view ref) { return !rawForReference(ref).empty(); };
  if (!opt_.log) opt_.log = [](const std::string& line) { log::line(line); };
  // Gives session() something to return before the first publishSession; enqueue and flush
  // dereference it without a null check.
  session_ = std::make_shared<const AuditSession>();
  if (opt_.listenToUserErrors) subscription_.emplace(*this);
}

ClientAuditor::~ClientAuditor() {
  subscription_.reset();
  stop();
}

// Token, URL and subject are swapped as one object, so a flush that already holds the old one goes
// on with a matching set. The subject comes from the token and ties records to their user.
void ClientAuditor::publishSession(std::string_view jwt, std::string_view gqlURL) {
  auto next = std::make_shared<const AuditSession>(
      AuditSession{std::string(jwt), std::string(gqlURL), jwtSubject(jwt)});
  std::lock_guard lock(sessionMu_);
  session_ = std::move(next);
}

std::shared_ptr<const AuditSession> ClientAuditor::session() const {
  std::lock_guard lock(sessionMu_);
  return session_;
}

// The place on screen is unknown here and stays empty until RecordClientError reports the same
// reference.
void ClientAuditor::auditFailure(const UserError& error, std::string_view what) {
  if (error.reference.empty()) return;
  ClientErrorRecord r;
  r.reference = error.reference;
  r.kind = std::string(kindName(error.kind));
  r.cause = error.raw;
  r.what = std::string(what);
  r.shown = error.text();
  enqueue(std::move(r), true);
}

// Works through the states of a reference in order: a pending record gains its place, a sent one
// needs nothing, a held repeat is released because the user did see it, and one the back end knows
// is ignored. Only what is left becomes a new record.
void ClientAuditor::RecordClientError(const std::string& reference, const std::string& kind,
                                      const std::string& where, const std::string& what,
                                      const std::string& shown, const std::string& cause) {
  // Looked up as it will be stored: a reference carrying a secret is filed scrubbed.
  const std::string ref = cleanField(reference, kIdBytes);
  if (ref.empty()) return;
  const std::string cleanWhere = cleanField(where, kTextBytes);
  std::optional<ClientErrorRecord> released;
  {
    std::lock_guard lock(mu_);
    if (auto it = pending_.find(ref); it != pending_.end()) {
      // The first place reported wins. The queue shares this record, so a change made while a copy
      // is being sent still goes out with a retry.
      if (it->second->where.empty()) it->second->where = cleanWhere;
      return;
    }
    if (sent_.contains(ref)) return;
    if (auto it = held_.find(ref); it != held_.end()) {
      released = std::move(it->second);
      held_.erase(it);
      // Both containers must lose the reference, or the stale entry could later evict a newer hold
      // with the same reference.
      std::erase(heldOrder_, ref);
    }
  }
  // Done after the lock is released because enqueue takes mu_ itself. Passing false skips the
  // repeat check that held the record back.
  if (released) {
    if (released->where.empty()) released->where = cleanWhere;
    enqueue(std::move(*released), false);
    return;
  }
  // The back end made this failure: its own record has been dealt with already.
  if (opt_.backendKnows(ref)) return;
  ClientErrorRecord r;
  r.reference = ref;
  r.kind = kind;
  r.where = where;
  r.what = what;
  r.shown = shown;
  r.cause = cause;
  enqueue(std::move(r), false);
}

// The fields are cleaned before anything is compared, so references and signatures are matched in
// the form in which they are stored.
void ClientAuditor::enqueue(ClientErrorRecord r, bool fromBackend) {
  r.reference = cleanField(r.reference, kIdBytes);
  r.kind = cleanField(r.kind, kIdBytes);
  r.where = cleanField(r.where, kTextBytes);
  r.what = cleanField(r.what, kTextBytes);
  r.shown = cleanField(r.shown, kTextBytes);
  r.cause = cleanField(r.cause, kCauseBytes);
  if (r.cause.empty()) r.cause = kNoCause;
  if (r.reference.empty()) return;
  const auto now = opt_.now();
  r.queuedAt = now;
  r.notBefore = now + kMergeDelay;
  r.subject = session()->subject;
  const std::string sig = signatureOf(r);

  {
    std::lock_guard lock(mu_);
    // RecordClientError gave up the lock before calling, so another thread may have queued the
    // same reference meanwhile.
    if (pending_.contains(r.reference) || sent_.contains(r.reference)) return;
    auto known = filed_.find(sig);
    // A failure queued at 12:00 as A holds back the same one at 12:04 as B, whose cause then
    // starts "(repeat of A) ". Held repeats do not extend the window: at 12:10 the next is queued
    // and starts a new one.
    if (fromBackend && known != filed_.end() && now - known->second.at < kRepeatWindow) {
      if (!r.cause.starts_with(kRepeatPrefix))
        r.cause = std::string(kRepeatPrefix) + known->second.ref + ") " + r.cause;
      const std::string ref = r.reference;
      // The reference was copied first because this call moves the record away. It joins
      // heldOrder_ only when new, which keeps the two containers in step.
      if (held_.insert_or_assign(ref, std::move(r)).second) heldOrder_.push_back(ref);
      while (heldOrder_.size() > kHeldSize) {
        held_.erase(heldOrder_.front());
        heldOrder_.pop_front();
      }
      return;
    }
    // A front-end report of a known failure leaves the entry alone, so it does not prolong the
    // window for back-end repeats.
    if (fromBackend || known == filed_.end()) {
      filed_.insert_or_assign(sig, FiledAt{now, r.reference});
      if (filed_.size() > kFiledSize) pruneFiled(now, sig);
    }
    auto rec = std::make_shared<ClientErrorRecord>(std::move(r));
    pending_.emplace(rec->reference, rec);
    queue_.push_back(std::move(rec));
    // The 101st record pushes out the oldest. Its pending_ entry goes too, which is how flush
    // notices that a record it found due has been dropped.
    while (queue_.size() > kQueueSize) {
      pending_.erase(queue_.front()->reference);
      queue_.pop_front();
    }
    wake_ = true;
  }
  wakeCv_.notify_one();
}

// Expired entries go first, as they no longer hold anything back.
void ClientAuditor::pruneFiled(AuditClock::time_point now, const std::string& keep) {
  std::erase_if(filed_, [&](const auto& e) { return now - e.second.at >= kRepeatWindow; });
  // Still too many: the oldest go first, never the one just taken.
  while (filed_.size() > kFiledSize) {
    auto oldest = filed_.end();
    for (auto it = filed_.begin(); it != filed_.end(); ++it)
      if (it->first != keep && (oldest == filed_.end() || it->second.at < oldest->second.at))
        oldest = it;
    // Only the entry to keep is left, and erasing end() would be undefined.
    if (oldest == filed_.end()) break;
    filed_.erase(oldest);
  }
}

// Hands out shared pointers, so a record stays alive if it leaves the queue while flush works
// through the list without the lock.
std::vector<ClientAuditor::RecordPtr> ClientAuditor::due(AuditClock::time_point now) const {
  std::lock_guard lock(mu_);
  std::vector<RecordPtr> out;
  for (const auto& r : queue_)
    if (r->notBefore <= now) out.push_back(r);
  return out;
}

// A sliding window: after 20 sends between second 0 and second 19, the next is refused until
// second 60, when the first drops out. A failed send uses up its slot as well.
bool ClientAuditor::takeSendSlot(AuditClock::time_point now) {
  std::lock_guard lock(mu_);
  while (!sendTimes_.empty() && now - sendTimes_.front() >= kSendWindow) sendTimes_.pop_front();
  if (sendTimes_.size() >= kSendsPerWindow) return false;
  sendTimes_.push_back(now);
  return true;
}

void ClientAuditor::retryLater(const RecordPtr& record, AuditClock::time_point now) {
  std::lock_guard lock(mu_);
  // Raised before the multiplication, so the first wait is 30 seconds and not zero.
  ++record->attempts;
  record->notBefore = now + kRetryStep * record->attempts;
}

// Does not count as an attempt, so waiting for a sign-in uses up no retries.
void ClientAuditor::waitForSession(const RecordPtr& record, AuditClock::time_point now) {
  std::lock_guard lock(mu_);
  record->notBefore = now + kSessionWait;
}

void ClientAuditor::finish(const RecordPtr& record, bool filed) {
  std::lock_guard lock(mu_);
  if (auto it = std::find(queue_.begin(), queue_.end(), record); it != queue_.end())
    queue_.erase(it);
  // Compares the record itself, not just the reference: during the send it may have been pushed
  // out and a new record queued under the same reference, which must stay.
  if (auto it = pending_.find(record->reference); it != pending_.end() && it->second == record)
    pending_.erase(it);
  // A record given up is not remembered as sent, so its reference may be queued again.
  if (!filed || sent_.contains(record->reference)) return;
  sent_.insert(record->reference);
  sentOrder_.push_back(record->reference);
  while (sentOrder_.size() > kSentSize) {
    sent_.erase(sentOrder_.front());
    sentOrder_.pop_front();
  }
}

void ClientAuditor::flush(AuditClock::time_point now, std::stop_token stop) {
  Sender send;
  {
    std::lock_guard lock(mu_);
    send = send_;
  }
  if (!send) return;
  for (const RecordPtr& record : due(now)) {
    if (stop.stop_requested()) return;
    // Taken anew for each record, because the session can change during the previous send.
    const auto snap = session();
    ClientErrorRecord copy;
    {
      std::lock_guard lock(mu_);
      // Pushed out of the full queue since it was found due.
      auto it = pending_.find(record->reference);
      if (it == pending_.end() || it->second != record) continue;
      copy = *record;
    }
    // Only the session's own gateway, and only one the configuration would accept, ever gets
    // a filing and its token.
    if (snap->jwt.empty() || snap->gqlURL.empty() || config::gatewayURLProblem(snap->gqlURL)) {
      waitForSession(record, now);
      continue;
    }
    if (copy.subject.empty()) {
      // Changes only the copy, so a retry does not add the prefix twice.
      copy.cause.insert(0, kBeforeSignIn);
    } else if (copy.subject != snap->subject) {
      opt_.log(strprintf("[audit] ref=%s not filed: its session ended before it could be sent",
                         copy.reference.c_str()));
      finish(record, false);
      continue;
    }
    // Ends the whole pass, since the records behind would be refused too. They stay due and lose
    // no attempt.
    if (!takeSendSlot(now)) return;
    auto failure = send(*snap, copy, stop);
    if (!failure) {
      finish(record, true);
      continue;
    }
    // Abandoned because the worker is ending: the record stays for a later start.
    if (stop.stop_requested()) return;
    bool again = false;
    {
      std::lock_guard lock(mu_);
      again = failure->tryAgainLater && record->attempts < kRetries;
    }
    if (again) {
      retryLater(record, now);
    } else {
      opt_.log(strprintf("[audit] ref=%s not filed in the audit trail: %s", copy.reference.c_str(),
                         escapeControls(scrubCause(failure->text)).c_str()));
      finish(record, false);
    }
  }
}

void ClientAuditor::start(Sender send) {
  // Makes the check and the creation one step, so two callers cannot start two workers.
  std::lock_guard workerLock(workerMu_);
  if (worker_.joinable()) return;
  {
    std::lock_guard lock(mu_);
    send_ = std::move(send);
  }
  worker_ = std::jthread([this](std::stop_token stop) { run(std::move(stop)); });
}

void ClientAuditor::setSender(Sender send) {
  std::lock_guard lock(mu_);
  send_ = std::move(send);
}

void ClientAuditor::stop() {
  std::lock_guard workerLock(workerMu_);
  if (!worker_.joinable()) return;
  // The stop request also wakes the worker's timed wait, so the join does not have to sit out the
  // period.
  worker_.request_stop();
  worker_.join();
  worker_ = std::jthread();
}

void ClientAuditor::run(std::stop_token stop) {
  while (!stop.stop_requested()) {
    {
      std::unique_lock lock(mu_);
      // The pass set off by a new record normally finds it still inside its merge delay; a later
      // pass sends it.
      wakeCv_.wait_for(lock, stop, opt_.workerPeriod, [this] { return wake_; });
      // Cleared before the flush, so a record queued during it sets the flag again and the next
      // wait returns at once.
      wake_ = false;
    }
    if (stop.stop_requested()) return;
    flush(opt_.now(), stop);
  }
}

std::vector<ClientErrorRecord> ClientAuditor::queued() const {
  std::lock_guard lock(mu_);
  std::vector<ClientErrorRecord> out;
  out.reserve(queue_.size());
  for (const auto& r : queue_) out.push_back(*r);
  return out;
}

std::optional<ClientErrorRecord> ClientAuditor::held(const std::string& reference) const {
  std::lock_guard lock(mu_);
  auto it = held_.find(reference);
  if (it == held_.end()) return std::nullopt;
  return it->second;
}

bool ClientAuditor::wasFiled(const std::string& reference) const {
  std::lock_guard lock(mu_);
  return sent_.contains(reference);
}

}  // namespace qrv
