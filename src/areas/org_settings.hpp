#pragma once
// What an organisation configures for its attorneys: its name, the call and warning tones,
// the inactivity sign-out, and the report of such a sign-out.
#include <cstdint>
#include <string>

#include "app/core.hpp"

namespace qrv {

struct ConsultantPanelTones {
  std::string incomingCallToneUrl;
  std::string logoutWarningToneUrl;
};

struct ConsultantInactivitySettings {
  std::int64_t inactivityDurationSeconds = 0;
  std::string alertMessage;
  std::int64_t alertDurationSeconds = 0;
};

class OrgSettings {
 public:
  explicit OrgSettings(Core& core) : core_(core) {}

  std::string OrgName();
  Result<ConsultantPanelTones> GetConsultantPanelTones();
  Result<ConsultantInactivitySettings> GetConsultantInactivitySettings();
  Result<bool> NotifyConsultantSessionExpiry();

  // The signed-in user's organisation id, read once per session; the logs use it too.
  Result<std::string> resolveAttorneyOrgID();

 private:
  Core& core_;
};

}  // namespace qrv
