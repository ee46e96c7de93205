/*
 * Reads an organisation's settings from the gateway and reports a session expiry to it. OrgName
 * and resolveAttorneyOrgID answer from the session when it already holds the value; otherwise they
 * look up the signed-in user, query for it and hand it to Core to keep. GetConsultantPanelTones
 * needs that id to scope its query, whereas the inactivity settings and the expiry report send no
 * variables.
 */
#include "areas/org_settings.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "app/config.hpp"
#include "app/log.hpp"
#include "app/operations.hpp"
#include "app/record.hpp"
#include "app/strings.hpp"

namespace qrv {

namespace {

// Makes spellings of an asset key comparable: "Incoming_Call_Tone" and "incomingCallTone" both
// become "incomingcalltone".
std::string toneKey(std::string_view key) {
  std::string out;
  for (char c : key)
    if (c != '_') out.push_back(c);
  return toLowerASCII(out);
}

}  // namespace

// A failure at any step ends as an empty string, so a caller cannot tell a failed query from a
// user without an organisation.
std::string OrgSettings::OrgName() {
  const SessionFields start = core_.session();
  if (!start.orgName.empty()) return start.orgName;
  auto user = core_.authUserID();
  if (!user || trimSpace(user.value()).empty()) return {};
  const Json vars = {{"id", user.value()}};
  auto data = core_.gqlAs("", ops::kUserOrgName, &vars);
  if (!data) return {};
  struct Answer {
    bool hasOrganization = false;
    std::string name;
  };
  auto answer = decodeRecord<Answer>(data.value(), "", true, false, [](auto& r) {
    const RecordReader org = r.object("user").object("organization");
    return Answer{org.present(), std::string(trimSpace(org.str("name")))};
  });
  if (!answer || !answer.value().hasOrganization) return {};
  // The epoch was read before the requests, which ties the name to the session it was asked for
  // rather than one begun meanwhile.
  core_.keepOrgName(start.epoch, answer.value().name);
  return answer.value().name;
}

Result<std::string> OrgSettings::resolveAttorneyOrgID() {
  const SessionFields start = core_.session();
  if (!start.orgID.empty()) return start.orgID;
  auto user = core_.authUserID();
  if (!user || user.value().empty())
    return Error{"could not resolve signed-in user for organization scoping"};
  const Json vars = {{"id", user.value()}};
  auto data = core_.gqlAs("", ops::kUserOrgID, &vars);
  if (!data) return data.error();
  auto org = decodeRecord<std::string>(data.value(), "", true, false, [](auto& r) {
    return r.object("user").str("organizationID");
  });
  if (!org) return org.error();
  // A blank id is refused before it can be kept or used to scope a query.
  if (trimSpace(org.value()).empty()) return Error{"could not resolve attorney organization"};
  core_.keepOrgID(start.epoch, org.value());
  return org.value();
}

Result<ConsultantPanelTones> OrgSettings::GetConsultantPanelTones() {
  auto org = resolveAttorneyOrgID();
  if (!org) return org.error();
  const Json vars = {{"o", org.value()}};
  auto data = core_.gqlAs("", ops::kMediaAssets, &vars);
  if (!data) return data.error();
  struct Asset {
    std::string key, path;
    bool active = false;
  };
  auto assets = decodeRecord<std::vector<Asset>>(data.value(), "", true, false, [](auto& r) {
    std::vector<Asset> out;
    for (const auto& a : r.objects("adminMediaAssetsByOrganization"))
      out.push_back(
          {a.str("assetKey"), std::string(trimSpace(a.str("filePath"))), a.boolean("isActive")});
    return out;
  });
  if (!assets) return assets.error();
  ConsultantPanelTones tones;
  // Each match overwrites its slot, so of two usable assets for the same tone the later one in the
  // answer wins; a tone without one keeps an empty URL.
  for (const Asset& a : assets.value()) {
    if (!a.active || a.path.empty()) continue;
    const std::string key = toneKey(a.key);
    std::string* slot = key == "incomingcalltone"    ? &tones.incomingCallToneUrl
                        : key == "logoutwarningtone" ? &tones.logoutWarningToneUrl
                                                     : nullptr;
    if (!slot) continue;
    // The page plays this address: it must not come in clear from another machine.
    if (!config::isHttpsOrLoopback(a.path)) {
      // The key is text from the gateway, so its control characters are escaped to keep them from
      // breaking up the log.
      log::logf("[org] tone %s ignored: its location is not https", escapeControls(a.key).c_str());
      continue;
    }
    *slot = a.path;
  }
  return tones;
}

Result<ConsultantInactivitySettings> OrgSettings::GetConsultantInactivitySettings() {
  auto data = core_.gqlAs("", ops::kInactivitySettings, nullptr);
  if (!data) return data.error();
  return decodeRecord<ConsultantInactivitySettings>(data.value(), "", true, false, [](auto& r) {
    return ConsultantInactivitySettings{
        r.integer("consultantInactivityDurationSeconds"),
        std::string(trimSpace(r.str("consultantInactivityAlertMessage"))),
        r.integer("consultantInactivityAlertDurationSeconds")};
  });
}

// A false result is the gateway's own answer; a request or decoding failure comes back as an error
// instead.
Result<bool> OrgSettings::NotifyConsultantSessionExpiry() {
  auto data = core_.gqlAs("", ops::kNotifySessionExpiry, nullptr);
  if (!data) return data.error();
  return decodeRecord<bool>(data.value(), "", false, false, [](auto& r) {
    return r.boolean("commsNotifyConsultantSessionExpiry");
  });
}

}  // namespace qrv
