/*
 * Decides whether this sign-in may take calls, then sends presence and queue changes to the server
 * through core_. presenceWithoutProfile is the gate: it looks up an attorney profile that is still
 * Unknown, settles the answer in core_, and gives a refusal only when the profile is known to be
 * None. Joining a queue and changing presence pass through it first; leaving a queue does not.
 * GetCallsStatus reads the same settled profile but makes no lookup, so its answer can change
 * after a gated call.
 */
#include "areas/queue.hpp"

#include <nlohmann/json.hpp>

#include "app/errors.hpp"
#include "app/log.hpp"
#include "app/operations.hpp"
#include "app/record.hpp"
#include "app/strings.hpp"

namespace qrv {

namespace {

// Both the refusal from presenceWithoutProfile and the status from GetCallsStatus use this text
// and the next, so the two give the same reason.
const char* const kSupportOnly = "This is a support sign-in, so it doesn't take calls.";
const char* const kNoProfile =
    "Your sign-in isn't linked to an attorney profile yet, so you can't go online to take calls. "
    "Ask an administrator to set up your attorney profile.";
constexpr std::string_view kGoingOnline = "going online";

// A failed request keeps its own error; otherwise the boolean member named by `field` is the
// answer, or the decoding error if it can't be read.
Result<bool> answeredBool(const Result<Json>& data, const char* field) {
  if (!data) return data.error();
  return decodeRecord<bool>(data.value(), "", false, false,
                            [&](auto& r) { return r.boolean(field); });
}

}  // namespace

// Roles are trimmed and lowercased before comparing. " Support" alone gives true, support together
// with attorney gives false, and an empty role list gives false.
bool Queue::supportOnly() const {
  bool support = false, attorney = false;
  for (const auto& r : core_.authRoles()) {
    const std::string role = toLowerASCII(trimSpace(r));
    support = support || role == "support";
    attorney = attorney || role == "attorney";
  }
  return support && !attorney;
}

// A failed lookup leaves the profile Unknown, and Unknown is let through: only a settled None
// refuses.
std::optional<Queue::Refusal> Queue::presenceWithoutProfile(const std::string& state) {
  // Taken before the lookup, so the answer is settled with the epoch of the session that asked,
  // not of one that began meanwhile.
  const SessionFields start = core_.session();
  if (core_.attorneyProfile() == AttorneyProfile::Unknown && !start.jwt.empty()) {
    auto partner = core_.partnerAttorneyOf(jwtSubject(start.jwt));
    if (partner) {
      const std::string& id = partner.value();
      core_.settleAttorney(start.epoch,
                           id.empty() ? AttorneyProfile::None : AttorneyProfile::Linked, id);
    }
  }
  if (core_.attorneyProfile() != AttorneyProfile::None) return std::nullopt;
  // Must come before the role check: going offline carries no error for any login, support or not.
  if (state == "offline") return Refusal{};
  if (supportOnly()) return Refusal{Error{kSupportOnly}};
  const std::string raw = "presence " + state + " refused before sending: login " +
                          jwtSubject(core_.session().jwt) +
                          " has no attorney profile (partnerAttorneyByUser returned null)";
  return Refusal{mintUserError(ErrorKind::Permission, kGoingOnline, kNoProfile, false, raw)};
}

Result<bool> Queue::JoinAttorneyQueue(const std::string& queueId, const std::string& role,
                                      std::int64_t weight) {
  // A login that may not go online may not wait for calls either.
  if (auto refused = presenceWithoutProfile("online"))
    return refused->error.value_or(Error{kNoProfile});
  // Read after the gate, which may just have settled the attorney id.
  const std::string attorney = core_.session().attorneyID;
  log::logf("JoinAttorneyQueue -> queueId=%s attorneyId=%s role=%s weight=%lld", queueId.c_str(),
            attorney.c_str(), role.c_str(), static_cast<long long>(weight));
  Json input = {{"queueId", queueId}, {"attorneyId", attorney}};
  // An empty role and a zero weight are left out of the input, so a caller can't send an explicit
  // weight of 0.
  if (!role.empty()) input["role"] = role;
  if (weight != 0) input["weight"] = weight;
  const Json vars = {{"input", std::move(input)}};
  return answeredBool(core_.gqlAs("", ops::kJoinQueue, &vars), "commsUpsertAttorneyQueueMember");
}

Result<bool> Queue::LeaveAttorneyQueue(const std::string& queueId) {
  const Json vars = {{"queueId", queueId}, {"attorneyId", core_.session().attorneyID}};
  return answeredBool(core_.gqlAs("", ops::kLeaveQueue, &vars), "commsRemoveAttorneyQueueMember");
}

Result<std::string> Queue::UpsertAttorneyPresence(const std::string& id,
                                                  const std::string& givenState) {
  // An empty state means online, and the gate must see this filled-in value, since it treats
  // "offline" differently.
  const std::string state = givenState.empty() ? "online" : givenState;
  if (auto refused = presenceWithoutProfile(state)) {
    if (refused->error) return *refused->error;
    // Going offline without a profile succeeds with an empty id and sends nothing.
    return std::string();
  }
  const std::string attorney = core_.session().attorneyID;
  // Still needed after the gate, which lets an Unknown profile through, for example when the
  // lookup failed.
  if (attorney.empty())
    return newUserError(ErrorKind::Auth, kGoingOnline, false, "no attorney id in session");
  Json input = {{"attorneyId", attorney}, {"state", state}};
  // Without an id from an earlier change, the member is omitted rather than sent empty.
  if (!id.empty()) input["id"] = id;
  const Json vars = {{"input", std::move(input)}};
  auto data = core_.gqlAs("", ops::kUpsertPresence, &vars);
  if (!data) return data.error();
  return decodeRecord<std::string>(data.value(), "", false, false, [](auto& r) {
    return r.object("commsUpsertAttorneyPresence").str("id");
  });
}

CallsStatus Queue::GetCallsStatus() const {
  // Unknown counts as able to take calls, because the default status has canTakeCalls true.
  if (core_.attorneyProfile() != AttorneyProfile::None) return {};
  if (supportOnly()) return {false, "support", kSupportOnly};
  return {false, "no_profile", kNoProfile};
}

// Every failure gives known = false, so callers must test known before reading assigned or count.
// A partner with no jurisdictions gives {true, false, 0}; one with three gives {true, true, 3}.
JurisdictionStatus Queue::MyJurisdictionStatus() {
  const std::string attorney(trimSpace(core_.session().attorneyID));
  if (attorney.empty()) return {};
  const Json vars = {{"aid", attorney}};
  auto data = core_.gqlAs("", ops::kPartnerAttorneyJurisdictions, &vars);
  if (!data) {
    log::logf("MyJurisdictionStatus: %s (not warning)", errorAndCause(data.error()).c_str());
    return {};
  }
  struct Jurisdictions {
    bool known = false;
    std::int64_t count = 0;
  };
  auto partner = decodeRecord<Jurisdictions>(data.value(), "", true, false, [](auto& r) {
    // Presence is kept apart from the count so that an absent partner isn't mistaken for one with
    // zero jurisdictions.
    const RecordReader p = r.object("partnerAttorney");
    return Jurisdictions{p.present(), static_cast<std::int64_t>(p.count("jurisdictions"))};
  });
  if (!partner) {
    log::logf("MyJurisdictionStatus: %s (not warning)", errorAndCause(partner.error()).c_str());
    return {};
  }
  if (!partner.value().known) return {};
  const std::int64_t count = partner.value().count;
  return {true, count > 0, count};
}

}  // namespace qrv
