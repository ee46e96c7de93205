/*
 * Gets the credentials for voice and video calls and drives caption translation. Voice tokens and
 * caption requests go through core_.comms, while the video room comes from a gateway query through
 * core_.gqlAs. A request that fails outright is returned as its error; after that each method
 * decides what a non-success status means before it decodes a body. The class holds nothing but
 * its reference to Core, so the attorney's identity is read from the session on each call that
 * needs it.
 */
#include "areas/media.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "app/errors.hpp"
#include "app/operations.hpp"
#include "app/record.hpp"
#include "app/strings.hpp"
#include "areas/comms_body.hpp"

namespace qrv {

namespace {

constexpr const char* kNoSession = "session not initialized: call SetSession first";
constexpr std::string_view kSettingUpCall = "setting up your call";

// Invalid UTF-8 in the strings is replaced on output; with the default handler dump would throw
// and no request would be built.
CommsCall post(std::string path, const Json& body) {
  return CommsCall{"POST", std::move(path),
                   body.dump(-1, ' ', false, Json::error_handler_t::replace), false};
}

}  // namespace

// Zero and negative requests get the default and larger ones are capped: 0 gives 3600, 600 stays
// 600, and 7200 gives 3600.
std::int64_t Media::lifetime(std::int64_t requested) {
  return requested <= 0 ? kDefaultTTL : std::min(requested, kMaxTTL);
}

Result<VonageClientCredentials> Media::GetVonageVoiceJwt(std::int64_t ttlSeconds) {
  // One copy serves both the query and the returned user, so the two name the same attorney even
  // if the session changes during the request.
  const std::string attorney = core_.session().attorneyID;
  if (attorney.empty()) return Error{kNoSession};
  const CommsCall call{"GET",
                       "/api/vonage/voice/jwt?user=" + queryEscape(attorney) +
                           "&ttl_seconds=" + std::to_string(lifetime(ttlSeconds)),
                       std::nullopt, false};
  auto resp = core_.comms(kSettingUpCall, call);
  if (!resp) return resp.error();
  if (!isSuccess(resp.value()))
    return httpStatusError(resp.value().status, kSettingUpCall, false,
                           "vonage voice jwt: " + resp.value().statusLine);
  struct Answer {
    std::string token, applicationId;
  };
  auto answer = decodeCommsBody<Answer>(resp.value().body, [](auto& r) {
    (void)r.integer("expiresIn");
    return Answer{r.str("token"), r.str("applicationId")};
  });
  if (!answer) return answer.error();
  return VonageClientCredentials{answer.value().applicationId, attorney, answer.value().token,
                                 false};
}

// A non-blank user in the request wins over the session's attorney; with neither, the call fails
// before anything is sent.
Result<VonageClientCredentials> Media::GetVonageClientCredentials(
    const VonageClientCredentialsRequest& request) {
  std::string identity(trimSpace(request.user));
  if (identity.empty()) identity = core_.session().attorneyID;
  if (identity.empty()) return Error{kNoSession};
  // Lacking an attorney profile is a successful answer, not an error: the caller gets the flag and
  // an empty jwt, and no token is requested.
  if (core_.attorneyProfile() == AttorneyProfile::None)
    return VonageClientCredentials{"", identity, "", true};
  const CommsCall call{"GET",
                       "/api/voice/jwt?identity=" + queryEscape(identity) +
                           "&ttl_seconds=" + std::to_string(lifetime(request.ttlSeconds)),
                       std::nullopt, false};
  auto resp = core_.comms(kSettingUpCall, call);
  if (!resp) return resp.error();
  const HttpResponse& r = resp.value();
  if (!isSuccess(r))
    return httpStatusError(r.status, kSettingUpCall, false,
                           "voice token: " + r.statusLine + ": " + r.body);
  struct Answer {
    std::string token, identity;
  };
  auto answer = decodeCommsBody<Answer>(r.body, [](auto& rec) {
    (void)rec.integer("expiresIn");
    return Answer{rec.str("token"), rec.str("identity")};
  });
  if (!answer) return answer.error();
  // A success status with an empty token still counts as a failure, since the caller would have no
  // credential to use.
  if (answer.value().token.empty()) return Error{"failed to get voice token: missing token"};
  // The identity in the answer wins; the one asked for fills in only when the answer leaves it
  // empty.
  const std::string& answered = answer.value().identity;
  return VonageClientCredentials{"", answered.empty() ? identity : answered, answer.value().token,
                                 false};
}

Result<VideoRoomCredentials> Media::GetVideoRoomCredentials(const std::string& roomId,
                                                            const std::string& role,
                                                            std::int64_t ttlSec) {
  static constexpr std::string_view kWhat = "the video call";
  // ttlSec goes out as given; the default and cap of lifetime are applied only to the voice
  // tokens.
  const Json vars = {{"roomId", roomId}, {"role", role}, {"ttlSec", ttlSec}};
  auto data = core_.gqlAs(kWhat, ops::kVideoRoomCredentials, &vars);
  if (!data) return data.error();
  return decodeRecord<VideoRoomCredentials>(data.value(), kWhat, true, false, [](auto& r) {
    const RecordReader c = r.object("commsVideoRoomCredentials");
    return VideoRoomCredentials{c.str("apiKey"), c.str("sessionId"), c.str("token")};
  });
}

Result<std::string> Media::RegisterTranslation(const std::string& sessionId,
                                               const std::string& streamId,
                                               const std::string& lang) {
  static constexpr std::string_view kWhat = "turning on subtitles";
  auto resp = core_.comms(
      kWhat, post("/api/vonage/translation/register",
                  Json{{"sessionId", sessionId}, {"streamId", streamId}, {"lang", lang}}));
  if (!resp) return resp.error();
  if (!isSuccess(resp.value()))
    return httpStatusError(resp.value().status, kWhat, false,
                           "register translation: " + resp.value().statusLine);
  return decodeCommsBody<std::string>(resp.value().body, [](auto& r) { return r.str("callId"); });
}

Result<void> Media::UnregisterTranslation(const std::string& callId) {
  // No id means there is no registration to end, so this succeeds without a request.
  if (callId.empty()) return {};
  auto resp = core_.comms("turning off subtitles",
                          post("/api/vonage/translation/unregister", Json{{"callId", callId}}));
  // Any answer at all means the service heard us; only a failure to reach it counts.
  if (!resp) return resp.error();
  return {};
}

Result<std::string> Media::TranslateText(const std::string& text, const std::string& source,
                                         const std::string& target) {
  auto resp = core_.comms(
      "translating this caption",
      post("/api/translate", Json{{"text", text}, {"source", source}, {"target", target}}));
  if (!resp) return resp.error();
  // A caption that cannot be translated stays in the language it arrived in.
  if (!isSuccess(resp.value())) return text;
  auto answer =
      decodeCommsBody<std::string>(resp.value().body, [](auto& r) { return r.str("text"); });
  // An unreadable body or an empty translation falls back to the original text too, so an error
  // comes back only when the request itself fails.
  if (!answer || answer.value().empty()) return text;
  return answer.value();
}

}  // namespace qrv
