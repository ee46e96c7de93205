#pragma once
// What an area of the back end may use of the application: the gateway call, the comms
// request, the session as one snapshot, the few session facts an area may settle, the cache
// and events. Areas hold a Core& and nothing else of App.
#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/cache.hpp"
#include "app/http_client.hpp"
#include "app/result.hpp"
#include "shell/shell.hpp"

namespace qrv {

using Json = nlohmann::json;

// The fields a request reads together; always read and replaced as one snapshot.
struct SessionFields {
  std::string gqlURL;
  std::string jwt;
  std::string refreshTok;
  std::string attorneyID;
  std::string orgID;
  std::string orgName;
  // Changes whenever a session begins or ends, so that work begun under one session never
  // writes into the next.
  std::uint64_t epoch = 0;
};

enum class AttorneyProfile : std::int32_t { Unknown = 0, Linked = 1, None = 2 };

// One request to the comms service.
struct CommsCall {
  std::string method = "GET";
  // Path and query after the comms base URL; every query value already URL-encoded.
  std::string path;
  // Sent as a JSON body with Content-Type application/json when present.
  std::optional<std::string> jsonBody;
  // How failures are worded: "couldn't be loaded" for reads, "didn't go through" otherwise.
  bool wordAsRead = false;
  // The team chat's paths take the token itself in Authorization, without "Bearer ".
  bool bareToken = false;
};

// An upload to the comms service whose body is produced while it is sent.
struct CommsUpload {
  std::string path;  // after the comms base URL
  std::string contentType;
  std::int64_t size = 0;  // the exact length of the body
  // A reader over the whole body from its start, fresh for each attempt.
  std::function<HttpRequest::BodyReader()> openBody;
  // Instead of the client's overall limit: the whole exchange, and how long sending may stall.
  std::chrono::milliseconds totalLimit{60000};
  std::chrono::milliseconds stallLimit{30000};
  bool bareToken = false;
};

class Core {
 public:
  virtual ~Core() = default;

  // The authenticated GraphQL call: the answer's `data` (null when the gateway sent null).
  // `what` names the operation in failure sentences; "" gives the default subject.
  virtual Result<Json> gqlAs(std::string_view what, const std::string& query, const Json* variables,
                             bool wantData = true) = 0;
  // A comms request with the bearer token when one is held. A GET is asked once more after a
  // transport failure; anything else only when it certainly never left.
  virtual Result<HttpResponse> comms(std::string_view what, const CommsCall& call) = 0;
  // An upload with the same token; sent again only when it certainly never left.
  virtual Result<HttpResponse> commsUpload(std::string_view what, const CommsUpload& upload) = 0;
  // The comms service's base URL ("" when none is configured).
  virtual std::string commsBaseURL() const = 0;
  // A request to an address that the gateway named (an upload ticket's storage URL), sent as
  // given and never with the access token. Like every request, it is sent once more after a
  // transport failure when `request.idempotent` holds or when it certainly never left; the
  // caller checks the address. Failures are worded for a write unless the method only reads.
  virtual Result<HttpResponse> sendWithoutToken(std::string_view what,
                                                const HttpRequest& request) = 0;

  virtual SessionFields session() const = 0;
  virtual AttorneyProfile attorneyProfile() const = 0;
  // Claims of the held access token (not verified).
  virtual Result<std::string> authUserID() const = 0;
  virtual std::vector<std::string> authRoles() const = 0;
  // The partner attorney id of a user ("" when the user has none).
  virtual Result<std::string> partnerAttorneyOf(const std::string& userID) = 0;

  // Facts learned during the session `epoch`; dropped when that session has ended.
  virtual void settleAttorney(std::uint64_t epoch, AttorneyProfile profile,
                              const std::string& attorneyID) = 0;
  virtual void keepOrgID(std::uint64_t epoch, const std::string& orgID) = 0;
  virtual void keepOrgName(std::uint64_t epoch, const std::string& orgName) = 0;

  virtual MemoCache& cache() = 0;
  virtual void emit(const std::string& name, const std::string& payloadJson) = 0;
  // The shell's open-file dialog: the chosen paths, none when cancelled; "app not ready" before
  // the shell has started the application.
  virtual Result<std::vector<std::string>> openFileDialog(
      const shell::OpenFileOptions& options) = 0;
  // The shell's save-file dialog: the chosen path, empty when cancelled; "app not ready" before
  // the shell has started the application.
  virtual Result<std::string> saveFileDialog(const shell::SaveFileOptions& options) = 0;
  // Hands an http or https URL to the user's browser; false when it was not handed on.
  virtual bool openExternalURL(const std::string& url) = 0;
  // Whether the shell has started the application, so dialogs and desktop operations exist.
  virtual bool shellReady() const = 0;
  // Asks the desktop to open a local file with its default application; false when it was not
  // handed on (no shell yet, or the shell refused).
  virtual bool openLocalFile(const std::string& path) = 0;
};

// The `sub` claim of an access token ("Bearer " prefix allowed), or empty. Not verified.
std::string jwtSubject(std::string_view token);
// The current UTC time as RFC 3339 with whole seconds: 2025-01-31T14:05:09Z.
std::string utcStamp();
// A value for a URL's query string: everything but unreserved characters percent-encoded.
std::string queryEscape(std::string_view value);
// Whether a gateway failure says that the thing asked for does not exist ("not found", "no
// rows"), in its text or in the raw text behind it.
bool isNotFound(const Error& error);
// Whether a gateway failure is its refusal of a field it does not know ("Cannot query field" and
// the field's name in double quotes), in its text or in the raw text behind it.
bool isUnknownFieldError(const Error& error, std::string_view field);
// The status and body of a comms answer for a raw error text.
inline bool isSuccess(const HttpResponse& r) { return r.status >= 200 && r.status < 300; }

}  // namespace qrv
