/*
 * Builds the application object, ties it to the window's shell and carries out its window, dialog
 * and gateway-URL calls. NewApp makes the object, Startup stores the shell pointer and starts the
 * update and audit work, and DetachShell stops that work before clearing the pointer. Window calls
 * load the pointer afresh and do nothing or report failure when it is null. Session fields are
 * guarded by sessionMu_, and results of slower lookups carry the epoch they began in, so a late
 * one cannot touch a newer session.
 */
#include "app/app.hpp"

#include <ctime>

#include "areas/areas.hpp"

#include "app/buildinfo.hpp"
#include "app/log.hpp"
#include "app/strings.hpp"
#include "platform/platform.hpp"
#include "shell/shell.hpp"

namespace qrv {

// Version "1.2.0" on channel "beta" displays as "v1.2.0-beta", on "prod" as "v1.2.0". An empty
// channel adds no suffix but still sets isDev.
AppVersion makeAppVersion(std::string_view version, std::string_view channel,
                          std::string_view commit) {
  AppVersion v;
  v.version = std::string(version);
  v.channel = std::string(channel);
  v.display = "v" + v.version;
  if (!channel.empty() && channel != "prod") v.display += "-" + v.channel;
  v.commit = std::string(commit);
  v.isDev = channel != "prod";
  return v;
}

// Areas receives this object while httpClient_ and secrets_ are still null, since NewApp fills
// them after construction.
App::App(Key) : areas_(std::make_unique<Areas>(*this)) {}

// Defined here because Areas is only declared in the header, and unique_ptr needs the complete
// type to delete it.
App::~App() = default;

std::unique_ptr<App> App::NewApp() {
  config::loadDotEnv();
  initHttpGlobals();
  auto app = std::make_unique<App>(Key{});
  // The comms service gets the bearer token too: the gateway's rule applies to its URL.
  app->commsURL_ = config::DefaultCommsURL();
  if (auto problem = config::gatewayURLProblem(app->commsURL_)) {
    log::logf("[config] comms URL from the environment refused: %s", problem->c_str());
    // A refused URL does not stop the start: the application runs on with an empty comms URL.
    app->commsURL_.clear();
  }
  app->httpClient_ = std::make_unique<HttpClient>();
  // QRV_SECRET_STORE=file keeps the session key in a file even where a keyring runs.
  app->secrets_ = std::make_unique<platform::SecretBox>(
      std::string(), config::envStr("QRV_SECRET_STORE", "") != "file");
  return app;
}

void App::Startup(shell::Shell& ctx) {
  // Stored before the workers start, because their callbacks reach the window through shell(). The
  // release pairs with the acquire load there.
  ctx_.store(&ctx, std::memory_order_release);
  publishAuditSession();
  AuditClientInfo info{std::string(build::Version()), std::string(build::Channel()),
                       platform::name()};
  // Filings go out as their own requests through the shared client; the auditor's worker lives
  // until the shell detaches (or the application ends, whichever comes first).
  areas_->update.start(
      {[this](const std::string& name, const std::string& payload) { emitEvent(name, payload); },
       [this] { return callActive(); },
       [this] {
         if (auto* s = shell()) s->quit();
       }});
  // info is captured by value because the sender can run after Startup has returned.
  areas_->audit.start([this, info](const AuditSession& session, const ClientErrorRecord& record,
                                   std::stop_token stop) {
    return sendClientError(*httpClient_, session, record, info, std::move(stop));
  });
}

void App::DetachShell() {
  // The chat's loop is the one thing that emits on its own: it stops first, so that nothing is
  // emitted into a shell that is going away. The kept session resumes it at the next start.
  areas_->chat.CloseChat();
  areas_->audit.stop();
  areas_->update.stop();
  ctx_.store(nullptr, std::memory_order_release);
}

void App::publishAuditSession() {
  // Taken before sessionMu_, which session() locks itself; a caller already holding sessionMu_
  // would deadlock.
  std::lock_guard lock(auditPublishMu_);
  const SessionFields s = session();
  areas_->audit.publishSession(s.jwt, s.gqlURL);
}

void App::OnFilesDropped(const std::vector<std::string>& paths) {
  areas_->chatHistory.noteDrop(paths);
}

Result<std::vector<std::string>> App::openFileDialog(const shell::OpenFileOptions& options) {
  auto* s = shell();
  if (!s) return Error{"app not ready"};
  return s->openFileDialog(options);
}

Result<std::string> App::saveFileDialog(const shell::SaveFileOptions& options) {
  auto* s = shell();
  if (!s) return Error{"app not ready"};
  return s->saveFileDialog(options);
}

bool App::openExternalURL(const std::string& url) {
  auto* s = shell();
  if (!s) return false;
  auto opened = s->openURL(url);
  if (!opened) log::logf("[shell] a link was not opened: %s", opened.error().text.c_str());
  return opened.ok();
}

bool App::openLocalFile(const std::string& path) {
  auto* s = shell();
  if (!s) return false;
  auto opened = s->openPath(path);
  if (!opened) log::logf("[shell] a file was not opened: %s", opened.error().text.c_str());
  return opened.ok();
}

// True means the close is held back: a call is active, and the page is told through
// app:exit-blocked.
bool App::OnBeforeClose() {
  if (!callActive_.load()) return false;
  emitEvent("app:exit-blocked");
  return true;
}

void App::SetCallActive(bool active) { callActive_.store(active); }

AppVersion App::GetAppVersion() const {
  return makeAppVersion(build::Version(), build::Channel(), build::Commit());
}

std::string App::Platform() const { return platform::name(); }

void App::WindowMinimise() {
  if (auto* s = shell()) s->minimise();
}

namespace {

// A member's name as a notification line: one line, no control characters, of a sane length.
std::string notificationText(std::string_view name) {
  std::string out;
  for (const char c : cutUTF8(trimSpace(name), 160)) {
    // Without the unsigned cast, UTF-8 bytes from 0x80 up could count as negative and turn into
    // spaces. "Ann\nLee" becomes "Ann Lee".
    const auto u = static_cast<unsigned char>(c);
    out.push_back(u < 0x20 || u == 0x7f ? ' ' : c);
  }
  return out.empty() ? std::string("A member") : out;
}

}  // namespace

void App::NotifyIncomingCall(const std::string& memberName) {
  if (auto* s = shell()) s->notify("Incoming call", notificationText(memberName));
}

void App::WindowToggleMaximise() {
  if (auto* s = shell()) s->toggleMaximise();
}

void App::WindowClose() {
  if (auto* s = shell()) s->quit();
}

config::Defaults App::GetDefaults() const { return config::readDefaults(); }

// A refused URL returns before anything is stored, so the previous one stays. Empty or blank text
// skips the check and clears the field.
Result<void> App::SetGatewayURL(const std::string& url) {
  const std::string trimmed(trimSpace(url));
  if (!trimmed.empty()) {
    if (auto problem = config::gatewayURLProblem(trimmed)) return Error{*problem};
  }
  {
    // The lock's scope ends before publishAuditSession, which locks sessionMu_ again.
    std::lock_guard lock(sessionMu_);
    session_.gqlURL = trimmed;
  }
  publishAuditSession();
  return {};
}

std::string App::DiagnosticsPath() const { return log::DiagnosticsPath().string(); }

void App::LogClientEvent(const std::string& level, const std::string& name,
                         const std::string& detail) {
  log::line(log::clientEventMessage(level, name, detail));
}

MediaCaptureDiagnostics App::MediaCaptureStats() const { return {}; }

std::string App::RawErrorForReference(const std::string& reference) const {
  return rawForReference(reference);
}

Result<std::string> App::ProtectSecret(const std::string& text) { return secrets_->protect(text); }

Result<std::string> App::UnprotectSecret(const std::string& text) {
  return secrets_->unprotect(text);
}

void App::emitEvent(const std::string& name, const std::string& payloadJson) {
  if (auto* s = shell()) s->emit(name, payloadJson);
}

// Returns a copy, so the caller gets fields that belong together and needs no lock to read them.
SessionFields App::session() const {
  std::lock_guard lock(sessionMu_);
  return session_;
}

// The epoch check and both writes share one lock, so the session cannot change between them. An
// empty attorneyID keeps the known id, but the profile is still updated.
void App::settleAttorney(std::uint64_t epoch, AttorneyProfile profile,
                         const std::string& attorneyID) {
  std::lock_guard lock(sessionMu_);
  if (session_.epoch != epoch) return;
  if (!attorneyID.empty()) session_.attorneyID = attorneyID;
  noteAttorneyProfile(profile);
}

// Unlike keepOrgName, this stores an empty value too, which clears the id.
void App::keepOrgID(std::uint64_t epoch, const std::string& orgID) {
  std::lock_guard lock(sessionMu_);
  if (session_.epoch == epoch) session_.orgID = orgID;
}

void App::keepOrgName(std::uint64_t epoch, const std::string& orgName) {
  std::lock_guard lock(sessionMu_);
  if (session_.epoch == epoch && !orgName.empty()) session_.orgName = orgName;
}

std::string utcStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  // gmtime_r fills the local struct rather than a shared buffer, so threads can stamp at once.
  // Time 0 gives "1970-01-01T00:00:00Z".
  gmtime_r(&now, &utc);
  char out[32];
  std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return out;
}

// Works byte by byte and leaves only ASCII letters, digits and "-_.~" as they are. A space becomes
// "%20", not "+", and a multi-byte UTF-8 character becomes one escape per byte.
std::string queryEscape(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out.push_back(ch);
    } else {
      out.push_back('%');
      // High four bits first: "/" is 0x2F, so 2 and 15 give "%2F". Using the unsigned c keeps both
      // indexes within 0 to 15.
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

}  // namespace qrv
