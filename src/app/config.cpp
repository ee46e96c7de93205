/*
 * Turns environment variables, an optional dotenv file and the build channel into settings, and
 * decides which URLs are acceptable. loadDotEnv picks a file, applyDotEnvFile reads and filters
 * it, and accepted assignments go into the process environment, where envStr and envInt look
 * values up afresh on each call. It must therefore run before the defaults are read, or the file's
 * values are missed. URL checks run from gatewayURLProblem through isHttpsOrLoopback to parseURL,
 * and isLoopbackHost judges the host when the scheme is http.
 */
#include "app/config.hpp"

#include <curl/curl.h>

#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "app/buildinfo.hpp"
#include "app/log.hpp"
#include "app/strings.hpp"
#include "platform/platform.hpp"

namespace qrv::config {

namespace {

constexpr std::string_view kEnvPrefix = "QRV_";

// ASCII letters, digits, '_', '.' and '-' are accepted in any position, so a name may begin with a
// digit.
bool validName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '.' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// A double-quoted value with \n, \r, \t, \", \\ escapes. `rest` starts after the opening quote.
std::optional<std::string> unquoteDouble(std::string_view rest) {
  std::string out;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    // Whatever follows the closing quote is dropped, so a comment may come after a quoted value.
    if (c == '"') return out;
    if (c == '\\' && i + 1 < rest.size()) {
      const char n = rest[++i];
      out += n == 'n' ? '\n' : n == 'r' ? '\r' : n == 't' ? '\t' : n;
      continue;
    }
    out += c;
  }
  // The text ran out before a closing quote, which the caller reports as an unterminated value.
  return std::nullopt;
}

// Secrets that a file in the working folder must not be able to choose.
bool processOnly(std::string_view name) { return name == "QRV_BRIDGE_TOKEN"; }

// One NAME=VALUE line; blank lines and # comments give nothing. Error text on a malformed line.
std::optional<std::string> parseLine(std::string_view raw, std::optional<DotEnvAssignment>& out) {
  out.reset();
  std::string_view line = trimSpace(raw);
  if (line.empty() || line.front() == '#') return std::nullopt;
  // The space is part of the match, so a name such as "exported" is left whole.
  if (line.substr(0, 7) == "export ") line = trimSpace(line.substr(7));
  // Splitting at the first '=' keeps later ones in the value: A=b=c gives "b=c".
  const auto eq = line.find('=');
  if (eq == std::string_view::npos) return "unexpected line without '='";
  const std::string_view name = trimSpace(line.substr(0, eq));
  if (!validName(name)) return "invalid variable name '" + std::string(name) + "'";
  std::string_view value = trimSpace(line.substr(eq + 1));
  std::string parsed;
  if (!value.empty() && value.front() == '"') {
    auto unq = unquoteDouble(value.substr(1));
    if (!unq) return "unterminated quoted value for " + std::string(name);
    parsed = std::move(*unq);
  } else if (!value.empty() && value.front() == '\'') {
    // Single quotes take their content literally, with no escapes. For 'ab' the closing quote is
    // at index 3, so two characters are taken from index 1.
    const auto close = value.find('\'', 1);
    if (close == std::string_view::npos)
      return "unterminated quoted value for " + std::string(name);
    parsed = std::string(value.substr(1, close - 1));
  } else {
    // An unquoted value ends at " #", which starts a comment.
    const auto hash = value.find(" #");
    // With no " #" found, hash is npos and the whole value is kept. In x#y # note the first '#'
    // has no space before it, so the result is "x#y".
    parsed = std::string(trimSpace(value.substr(0, hash)));
  }
  out = DotEnvAssignment{std::string(name), std::move(parsed)};
  return std::nullopt;
}

}  // namespace

std::vector<DotEnvAssignment> parseDotEnv(std::string_view text,
                                          std::optional<std::string>& failure) {
  std::vector<DotEnvAssignment> out;
  failure.reset();
  int lineNo = 0;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    const std::string_view line = text.substr(0, nl);
    // A last line without a newline empties the text and ends the loop; substr(npos + 1) would
    // wrap to 0 and repeat it for ever.
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    ++lineNo;
    std::optional<DotEnvAssignment> a;
    if (auto err = parseLine(line, a)) {
      failure = "line " + std::to_string(lineNo) + ": " + *err;
      break;  // whatever came before the fault stays
    }
    if (a) out.push_back(std::move(*a));
  }
  return out;
}

// Assignments before a malformed line are still applied, so a returned error does not mean that
// the environment is unchanged.
std::optional<std::string> applyDotEnvFile(const std::filesystem::path& file) {
  constexpr std::uintmax_t kMaxBytes = 1u << 20;  // far beyond any real .env
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return "cannot open file";
  // A size that cannot be determined is not an error here; reading goes ahead. The limit is
  // 1,048,576 bytes.
  if (const auto size = std::filesystem::file_size(file, ec); !ec && size > kMaxBytes)
    return "file too large";
  std::ifstream in(file, std::ios::binary);
  if (!in) return "cannot open file";
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return "read error";
  std::optional<std::string> failure;
  std::vector<std::string> skipped;
  for (auto& a : parseDotEnv(text.str(), failure)) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    if (a.name.rfind(kEnvPrefix, 0) != 0 || processOnly(a.name)) {
      skipped.push_back(a.name);
      continue;
    }
    platform::setEnv(a.name, a.value);
  }
  if (!skipped.empty()) {
    std::string names;
    // Only names are gathered for the log, never their values.
    for (const auto& n : skipped) names += (names.empty() ? "" : ", ") + escapeControls(n);
    log::logf(
        "[config] ignored names in %s (only QRV_ names are read, and not those taken from "
        "the process environment alone): %s",
        file.string().c_str(), names.c_str());
  }
  return failure;
}

// The first candidate that exists ends the search even if it fails to load, so a broken ".env" is
// not replaced by the parent's.
void loadDotEnv() {
  for (const std::filesystem::path candidate : {".env", "../.env"}) {
    std::error_code ec;
    if (!std::filesystem::exists(candidate, ec)) continue;
    if (auto err = applyDotEnvFile(candidate))
      log::logf("failed to load %s: %s", candidate.string().c_str(), err->c_str());
    else
      log::logf("loaded env from %s", candidate.string().c_str());
    return;
  }
}

// A value of nothing but white space counts as unset, and a set value comes back trimmed.
std::string envStr(const char* name, std::string_view fallback) {
  const std::string value(trimSpace(platform::getEnv(name)));
  return value.empty() ? std::string(fallback) : value;
}

std::int64_t envInt(const char* name, std::int64_t fallback) {
  const std::string raw = platform::getEnv(name);
  std::string_view value = trimSpace(raw);
  // from_chars does not accept a leading '+', so it is removed first.
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.empty()) return fallback;
  std::int64_t parsed = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), parsed);
  // The whole text must be a number that fits: "12x" and values beyond 64 bits give the fallback,
  // not a partial result.
  if (ec != std::errc() || end != value.data() + value.size()) return fallback;
  return parsed;
}

std::string normaliseChannel(std::string_view channel) {
  // The comparison is case-sensitive, so "PROD" becomes "dev".
  if (channel == "prod" || channel == "dev" || channel == "uat") return std::string(channel);
  return "dev";
}

std::string serviceBaseURL(std::string_view service, std::string_view channel) {
  const std::string ch = normaliseChannel(channel);
  std::string host(service);
  // Production hosts carry no suffix: "gateway" on "uat" becomes "gateway-uat", on "prod" it stays
  // "gateway".
  if (ch != "prod") host += "-" + ch;
  return "https://" + host + "." + std::string(build::ServiceDomain());
}

std::string DefaultGatewayURL() {
  return envStr("QRV_GATEWAY_URL", serviceBaseURL("gateway", build::Channel()) + "/query");
}

std::string DefaultCommsURL() {
  return envStr("QRV_COMMS_URL", serviceBaseURL("comms", build::Channel()));
}

Defaults readDefaults() { return readDefaults(build::Channel()); }

Defaults readDefaults(std::string_view channel) {
  Defaults d;
  // The variable replaces the complete URL, so an override must include its own path; "/query" is
  // added only to the built-in address.
  d.gatewayUrl = envStr("QRV_GATEWAY_URL", serviceBaseURL("gateway", channel) + "/query");
  d.commsUrl = envStr("QRV_COMMS_URL", serviceBaseURL("comms", channel));
  d.attorneyId = envStr("QRV_ATTORNEY_ID", "de300000-0000-4000-8000-000000000001");
  d.jwt = envStr("QRV_JWT", "");
  d.queueId = envStr("QRV_QUEUE_ID", "");
  d.queueRole = envStr("QRV_QUEUE_ROLE", "attorney");
  d.queueWeight = envInt("QRV_QUEUE_WEIGHT", 1);
  d.status = envStr("QRV_STATUS_FILTER", "ringing");
  return d;
}

bool isLoopbackHost(std::string_view host) {
  const std::string h = toLowerASCII(host);
  // The IPv6 form is compared with its brackets, as parseURL returns it.
  if (h == "localhost" || h == "[::1]") return true;
  // 127.0.0.0/8 written as four decimal numbers.
  int parts = 0;
  std::size_t pos = 0;
  // Using <= lets the empty piece after a trailing dot be examined, so "127.0.0.1." is refused
  // rather than passing with four parts.
  while (pos <= h.size()) {
    const auto dot = h.find('.', pos);
    const std::string_view part =
        std::string_view(h).substr(pos, dot == std::string::npos ? std::string::npos : dot - pos);
    // Unsigned, so that "-1" is not read as a number: libcurl leaves such a host as a name.
    unsigned value = 256;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (part.empty() || ec != std::errc() || end != part.data() + part.size() || value > 255)
      return false;
    if (parts == 0 && value != 127) return false;
    ++parts;
    if (dot == std::string::npos) break;
    pos = dot + 1;
  }
  // Short forms such as "127.1" stop at two parts and are refused.
  return parts == 4;
}

std::optional<std::string> gatewayURLProblem(std::string_view url) {
  static const std::string kMessage = "The gateway URL must start with https://.";
  // The cast matters where char is signed: bytes from 0x80 up would otherwise be negative and
  // count as control characters.
  for (const char c : url)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == ' ')
      return "The gateway URL is not valid.";
  if (isHttpsOrLoopback(url)) return std::nullopt;
  return kMessage;
}

bool isHttpsOrLoopback(std::string_view url) {
  // Judged by the same parser that will send to it, so both agree on the host.
  auto parts = parseURL(url);
  if (!parts) return false;
  return parts->scheme == "https" || (parts->scheme == "http" && isLoopbackHost(parts->host));
}

std::optional<URLParts> parseURL(std::string_view url) {
  // Owns the libcurl handle, so each return below releases it. part copies the text before
  // curl_free, because libcurl allocates a fresh string for each query.
  struct Handle {
    CURLU* h = curl_url();
    ~Handle() { curl_url_cleanup(h); }
    std::string part(CURLUPart which) const {
      char* text = nullptr;
      if (curl_url_get(h, which, &text, 0) != CURLUE_OK || !text) return {};
      std::string out(text);
      curl_free(text);
      return out;
    }
  } u;
  if (!u.h) return std::nullopt;
  const std::string text(url);
  // libcurl stops at the first NUL, so a URL with one inside is refused; otherwise only its
  // beginning would be judged.
  if (text.size() != std::strlen(text.c_str())) return std::nullopt;
  // With no flags set libcurl does not guess a scheme, so "example.com/x" fails to parse.
  if (curl_url_set(u.h, CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  URLParts parts{toLowerASCII(u.part(CURLUPART_SCHEME)), toLowerASCII(u.part(CURLUPART_HOST))};
  if (parts.scheme.empty() || parts.host.empty()) return std::nullopt;
  return parts;
}

}  // namespace qrv::config
