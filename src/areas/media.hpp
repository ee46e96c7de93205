#pragma once
// Credentials for the voice line and the video room, and the caption services: small request
// builders over the comms service and the gateway.
#include <cstdint>
#include <string>

#include "app/core.hpp"

namespace qrv {

struct VonageClientCredentials {
  std::string applicationId;
  std::string user;
  std::string jwt;
  bool noAttorneyProfile = false;  // the key is left out when false
};

struct VonageClientCredentialsRequest {
  std::string user;
  std::int64_t ttlSeconds = 0;
};

struct VideoRoomCredentials {
  std::string apiKey, sessionId, token;
};

class Media {
 public:
  // Token lifetime when none (or a non-positive one) is asked for, and the longest granted.
  static constexpr std::int64_t kDefaultTTL = 3600;
  static constexpr std::int64_t kMaxTTL = 3600;

  explicit Media(Core& core) : core_(core) {}

  Result<VonageClientCredentials> GetVonageVoiceJwt(std::int64_t ttlSeconds);
  Result<VonageClientCredentials> GetVonageClientCredentials(
      const VonageClientCredentialsRequest& request);
  Result<VideoRoomCredentials> GetVideoRoomCredentials(const std::string& roomId,
                                                       const std::string& role,
                                                       std::int64_t ttlSec);
  Result<std::string> RegisterTranslation(const std::string& sessionId, const std::string& streamId,
                                          const std::string& lang);
  Result<void> UnregisterTranslation(const std::string& callId);
  Result<std::string> TranslateText(const std::string& text, const std::string& source,
                                    const std::string& target);

  static std::int64_t lifetime(std::int64_t requested);

 private:
  Core& core_;
};

}  // namespace qrv
