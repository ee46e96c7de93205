// Whether the signed-in login may take calls, and whether its attorney has jurisdictions.
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/log.hpp"
#include "app/operations.hpp"
#include "app/record.hpp"
#include "app/strings.hpp"

namespace qrv {

namespace {

const char* const kSupportOnly = "This is a support sign-in, so it doesn't take calls.";
const char* const kNoProfile =
    "Your sign-in isn't linked to an attorney profile yet, so you can't go online to take calls. "
    "Ask an administrator to set up your attorney profile.";

// Roles are compared trimmed and in lower case, so " Support " counts. A login with both roles is
// not support-only, and neither is one with no roles.
bool supportOnly(const std::vector<std::string>& roles) {
  bool support = false, attorney = false;
  for (const auto& r : roles) {
    const std::string role = toLowerASCII(trimSpace(r));
    support = support || role == "support";
    attorney = attorney || role == "attorney";
  }
  return support && !attorney;
}

}  // namespace

CallsStatus App::GetCallsStatus() const {
  // Only a profile known to be None leads to a refusal. Unknown, which a failed lookup leaves
  // behind at sign-in, gets the default status.
  if (attorneyProfile() != AttorneyProfile::None) return {};
  // Checked before the missing profile, because a support login without an attorney record would
  // otherwise be told to ask for one.
  if (supportOnly(authRoles())) return {false, "support", kSupportOnly};
  return {false, "no_profile", kNoProfile};
}

JurisdictionStatus App::MyJurisdictionStatus() {
  const std::string attorney(trimSpace(session().attorneyID));
  if (attorney.empty()) return {};
  const Json vars = {{"aid", attorney}};
  auto data = gql(ops::kPartnerAttorneyJurisdictions, &vars);
  if (!data) {
    log::logf("MyJurisdictionStatus: %s (not warning)", errorAndCause(data.error()).c_str());
    return {};
  }
  struct Jurisdictions {
    bool known = false;
    std::int64_t count = 0;
  };
  auto partner = decodeRecord<Jurisdictions>(data.value(), "", true, false, [](auto& r) {
    const RecordReader p = r.object("partnerAttorney");
    // The elements are counted without being decoded, so their contents can't fail the record.
    return Jurisdictions{p.present(), static_cast<std::int64_t>(p.count("jurisdictions"))};
  });
  if (!partner) {
    log::logf("MyJurisdictionStatus: %s (not warning)", errorAndCause(partner.error()).c_str());
    return {};
  }
  // A null partner record means that nothing is known, which must not be reported as zero
  // jurisdictions.
  if (!partner.value().known) return {};
  const std::int64_t count = partner.value().count;
  // With a known partner, 0 jurisdictions gives {true, false, 0} and 3 gives {true, true, 3}.
  return {true, count > 0, count};
}

}  // namespace qrv
