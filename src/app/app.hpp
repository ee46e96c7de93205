#pragma once
// The one application object: the back end the page calls into.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/cache.hpp"
#include "app/config.hpp"
#include "app/core.hpp"
#include "app/errors.hpp"
#include "app/http_client.hpp"
#include "app/result.hpp"
#include "platform/secrets.hpp"

namespace qrv {

namespace shell {
class Shell;
}

struct AppVersion {
  std::string version;
  std::string channel;
  std::string display;
  std::string commit;
  bool isDev = false;
};

AppVersion makeAppVersion(std::string_view version, std::string_view channel,
                          std::string_view commit);

struct MediaCaptureDiagnostics {
  bool handlerInstalled = false;
  std::int64_t requests = 0;
};

struct LoginResult {
  std::string accessToken;
  std::string refreshToken;
  std::string attorneyId;
  std::vector<std::string> roles;
  bool otherSessionsRevoked = false;
};

struct CreatePasswordResult {
  bool alreadyHadOne = false;
};

struct SessionStatus {
  std::string status;
  std::string reason;
};

struct Areas;

class App final : public Core {
 public:
  // Applies .env first, so every later read of the environment sees its values.
  static std::unique_ptr<App> NewApp();

 private:
  struct Key {};

 public:
  explicit App(Key);
  ~App() override;

  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Lifecycle hooks of the shell; not bound to the page.
  void Startup(shell::Shell& ctx);
  bool OnBeforeClose();
  // The shell is ending; later window operations do nothing.
  void DetachShell();
  // Files dropped onto the window, as the shell delivers them: the only paths the page may
  // later ask to upload.
  void OnFilesDropped(const std::vector<std::string>& paths);

  // Bound methods.
  void SetCallActive(bool active);
  AppVersion GetAppVersion() const;
  std::string Platform() const;
  void WindowMinimise();
  void WindowToggleMaximise();
  void WindowClose();
  // "Incoming call" with the member's name, for a window that is not in front.
  void NotifyIncomingCall(const std::string& memberName);
  config::Defaults GetDefaults() const;
  Result<void> SetGatewayURL(const std::string& url);
  std::string DiagnosticsPath() const;
  void LogClientEvent(const std::string& level, const std::string& name, const std::string& detail);
  MediaCaptureDiagnostics MediaCaptureStats() const;

  std::string RawErrorForReference(const std::string& reference) const;

  // Sign-in and the session.
  Result<LoginResult> LoginAttorney(const std::string& email, const std::string& password);
  Result<void> RequestLoginOtp(const std::string& email);
  Result<LoginResult> VerifyLoginOtp(const std::string& email, const std::string& code);
  Result<void> ResetPassword(const std::string& newPassword);
  Result<bool> HasPassword();
  Result<CreatePasswordResult> CreatePassword(const std::string& newPassword);
  Result<void> SetSession(const std::string& accessToken, const std::string& attorneyID,
                          const std::string& gatewayURL);
  void SetTokens(const std::string& accessToken, const std::string& refreshToken);
  Result<std::string> SessionAttorneyID();
  Result<std::string> RefreshAccessToken();
  Result<SessionStatus> MySessionStatus();
  void Logout();
  // Kept tokens are sealed for the current operating-system user.
  Result<std::string> ProtectSecret(const std::string& text);
  Result<std::string> UnprotectSecret(const std::string& text);

  // The gateway transport.
  // The answer's `data` (null when the gateway sent null). With wantData, a missing `data`
  // member is a failure.
  Result<Json> gqlAs(std::string_view what, const std::string& query, const Json* variables,
                     bool wantData = true) override;
  Result<HttpResponse> comms(std::string_view what, const CommsCall& call) override;
  Result<HttpResponse> commsUpload(std::string_view what, const CommsUpload& upload) override;
  std::string commsBaseURL() const override { return commsURL_; }
  Result<HttpResponse> sendWithoutToken(std::string_view what, const HttpRequest& request) override;
  Result<std::vector<std::string>> openFileDialog(const shell::OpenFileOptions& options) override;
  Result<std::string> saveFileDialog(const shell::SaveFileOptions& options) override;
  bool openExternalURL(const std::string& url) override;
  bool shellReady() const override { return shell() != nullptr; }
  bool openLocalFile(const std::string& path) override;
  Result<Json> gql(const std::string& query, const Json* variables, bool wantData = true);
  Result<Json> publicGQL(std::string_view what, const std::string& query, const Json* variables,
                         bool wantData = true);
  using RequestBuilder = std::function<Result<HttpRequest>()>;
  // Sends once more after a transport failure when the request is idempotent, or when it
  // certainly never left; `read` words the failure.
  Result<HttpResponse> doHTTP(std::string_view what, bool read, const RequestBuilder& build,
                              std::optional<bool> idempotent = std::nullopt);
  Result<HttpRequest> newCommsRequest(const std::string& method, const std::string& url,
                                      std::string body, bool bareToken = false) const;
  Result<HttpRequest> commsPost(const std::string& url, const Json& body) const;

  SessionFields session() const override;
  bool callActive() const { return callActive_.load(); }
  AttorneyProfile attorneyProfile() const override {
    return static_cast<AttorneyProfile>(attorneyProfile_.load());
  }
  Result<std::string> partnerAttorneyOf(const std::string& userID) override {
    return lookupPartnerAttorneyID(userID);
  }
  void settleAttorney(std::uint64_t epoch, AttorneyProfile profile,
                      const std::string& attorneyID) override;
  void keepOrgID(std::uint64_t epoch, const std::string& orgID) override;
  void keepOrgName(std::uint64_t epoch, const std::string& orgName) override;
  void emit(const std::string& name, const std::string& payloadJson) override {
    emitEvent(name, payloadJson);
  }
  // The areas the method table binds to.
  Areas& areas() { return *areas_; }
  const std::string& commsURL() const { return commsURL_; }
  MemoCache& cache() override { return cache_; }
  HttpClient& httpClient() { return *httpClient_; }
  // Claims of the stored access token.
  Result<Json> jwtPayload() const;
  Result<std::string> authUserID() const override;
  std::vector<std::string> authRoles() const override;

 private:
  void emitEvent(const std::string& name, const std::string& payloadJson = "null");
  void emitTokens();
  // One renewal at a time: callers that met a refused token wait for its outcome. usedToken is
  // the token the caller's request carried and epoch the session it began in; when the token
  // has already been replaced in that session, nothing is sent, and when the session itself
  // has changed, the renewal fails. `refused` tells whether the gateway refused the refresh
  // token (rather than failing to answer).
  Result<void> renewOnce(const std::string& usedToken, std::uint64_t epoch, bool& refused);
  // Sends the renewal and stores its tokens into the session `epoch`; the failure, if any.
  // The refresh answer's user id goes to `userID`.
  std::optional<Error> renewTokens(std::uint64_t epoch, bool& refused, std::string& userID);
  // Sends the renewal on the public path; `refused` as above.
  Result<Json> sendRenewal(const std::string& refreshToken, bool& refused);
  // Emits a session-ending event for the session `epoch`, at most once per session, and only
  // while that session is still the current one.
  void emitSessionEnd(std::uint64_t epoch, const std::string& name,
                      const std::string& payloadJson = "null");
  Result<LoginResult> establishSession(const std::string& accessToken,
                                       const std::string& refreshToken, const std::string& userID,
                                       bool otherSessionsRevoked,
                                       const std::vector<std::string>& roles);
  Result<std::string> lookupPartnerAttorneyID(const std::string& userID);
  void noteAttorneyProfile(AttorneyProfile state) {
    attorneyProfile_.store(static_cast<std::int32_t>(state));
  }
  void revokeSessionServerSide(const std::string& accessToken, const std::string& gatewayURL);
  // Hands the chat the subject of the session `epoch`'s token (or `fallbackUser`). Called
  // without the session lock.
  void giveChatIdentity(const std::string& accessToken, const std::string& fallbackUser,
                        std::uint64_t epoch);
  // Fills an empty gateway URL from the defaults; returns the URL now held.
  std::string ensureGatewayURL();
  // Tells the client-error auditor the token and gateway URL now held. Called after every
  // change of either, without the session lock.
  void publishAuditSession();

 private:
  shell::Shell* shell() const { return ctx_.load(std::memory_order_acquire); }

  std::atomic<shell::Shell*> ctx_{nullptr};
  mutable std::mutex sessionMu_;
  SessionFields session_;  // guarded by sessionMu_
  std::string commsURL_;   // fixed by NewApp
  std::atomic<bool> callActive_{false};
  std::atomic<std::int32_t> attorneyProfile_{0};
  std::unique_ptr<HttpClient> httpClient_;
  MemoCache cache_;
  std::unique_ptr<platform::SecretBox> secrets_;
  std::unique_ptr<Areas> areas_;
  // Publishing reads the session and hands it on as one step, so the last change is the one
  // the auditor keeps.
  std::mutex auditPublishMu_;

  // Token renewal, one at a time.
  std::mutex renewMu_;
  std::condition_variable renewCv_;
  bool renewing_ = false;                  // guarded by renewMu_
  std::uint64_t renewRound_ = 0;           // guarded by renewMu_
  std::optional<Error> lastRenewFailure_;  // guarded by renewMu_
  bool lastRenewRefused_ = false;          // guarded by renewMu_
  // One more than the last session epoch whose end was announced.
  std::atomic<std::uint64_t> sessionEndAnnounced_{0};
};

bool hasAllowedRole(const std::vector<std::string>& roles);
bool sameUUID(std::string_view a, std::string_view b);
// The payload of a JWT as JSON, or the decoding error.
Result<Json> decodeJWTPayload(std::string_view token);
bool isAuthError(int status, const Json* answer);
// The body of a GraphQL answer as an object, or the status-based failure when it is not one.
Result<Json> parseGraphQLAnswer(int status, const std::string& statusLine, const std::string& body,
                                std::string_view what, bool read);
// Errors first, then the status, then `data`.
Result<Json> judgeGraphQLAnswer(const Json& answer, int status, const std::string& statusLine,
                                std::string_view what, bool read, bool wantData, bool publicPath);
bool isRevokedErr(const Error* error);
// The code of a failure that came with a gateway error code, or "".
inline const std::string& gqlErrorCode(const Error& error) { return error.code; }

}  // namespace qrv
