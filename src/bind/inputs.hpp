#pragma once
// Records the page sends as arguments, read strictly: a member of the wrong type refuses the
// call, a missing or null one is absent.
#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <vector>

#include "areas/case_reports.hpp"
#include "areas/chat.hpp"
#include "areas/incident_forms.hpp"
#include "areas/media.hpp"
#include "areas/profile.hpp"

namespace qrv::bind {

std::optional<SubmitIncidentFormInput> readFormInput(const nlohmann::json& j);
std::optional<CreateCaseReportInput> readReportInput(const nlohmann::json& j);
// An object {user, ttlSeconds} or a bare whole number taken as the lifetime.
std::optional<VonageClientCredentialsRequest> readCredentialsRequest(const nlohmann::json& j);
std::optional<std::vector<std::string>> readStrings(const nlohmann::json& j);
// The options of a chat message: an object of strings (members may be missing or null), or null
// for none.
std::optional<ChatSendOptions> readChatSendOptions(const nlohmann::json& j);
// A profile form: an object of strings (members may be missing or null).
std::optional<MyProfileUpdate> readProfileUpdate(const nlohmann::json& j);

}  // namespace qrv::bind
