/*
 * Reads and changes an attorney's calls at the gateway: each public method builds the variables of
 * one GraphQL operation, sends it through Core and turns the reply into plain structs. A failed
 * request is returned as its error before any decoding. The two assignment lists share one helper,
 * which keeps a null answer apart from an empty list. Ending a call also drops the cached call
 * list.
 */
#include "areas/calls.hpp"

#include <nlohmann/json.hpp>

#include "app/operations.hpp"
#include "app/record.hpp"
#include "app/strings.hpp"

namespace qrv {

namespace {

constexpr const char* kNoSession = "session not initialized: call SetSession first";

// Values are matched to CallDTO by position, so this order must follow the struct's: two swapped
// strings would still compile. The closing {} leaves fromUser with empty strings.
CallDTO readCall(const RecordReader& c) {
  return CallDTO{c.str("id"),
                 c.str("caseId"),
                 c.str("jurisdictionId"),
                 c.str("vonageUuid"),
                 c.str("fromUserId"),
                 c.str("toE164"),
                 c.str("startedAt"),
                 c.str("endedAt"),
                 c.str("videoRoomId"),
                 {}};
}

Assignment readAssignment(const RecordReader& a) {
  return Assignment{a.str("id"),         a.str("callId"),     a.str("queueId"),
                    a.str("attorneyId"), a.str("assignedAt"), a.str("acceptedAt"),
                    a.str("releasedAt"), a.str("status"),     readCall(a.object("call"))};
}

}  // namespace

// Shared by PollAssignments and MissedCalls: `field` is the reply member that holds the list.
Result<NullableList<Assignment>> Calls::assignments(std::string_view what, const std::string& query,
                                                    const Json& vars, const char* field) {
  auto data = core_.gqlAs(what, query, &vars);
  if (!data) return data.error();
  return decodeRecord<NullableList<Assignment>>(data.value(), what, true, false,
                                                [&](auto& r) -> NullableList<Assignment> {
                                                  // A null list becomes nullopt while [] gives an
                                                  // empty vector, so callers can tell the two apart.
                                                  if (r.raw(field).is_null()) return std::nullopt;
                                                  std::vector<Assignment> out;
                                                  for (const auto& a : r.objects(field))
                                                    out.push_back(readAssignment(a));
                                                  return out;
                                                });
}

Result<NullableList<Assignment>> Calls::PollAssignments(const std::string& status) {
  Json vars = {{"attorneyId", core_.session().attorneyID}};
  // An empty status is left out of the variables altogether instead of being sent as "".
  if (!status.empty()) vars["status"] = status;
  return assignments("the call queue", ops::kAssignedCalls, vars, "commsCallsAssignedToAttorney");
}

Result<NullableList<Assignment>> Calls::MissedCalls(const std::string& since, std::int64_t limit,
                                                    std::int64_t offset) {
  const Json vars = {{"attorneyId", core_.session().attorneyID},
                     {"since", since},
                     {"limit", limit},
                     {"offset", offset}};
  return assignments("your missed calls", ops::kMissedCalls, vars, "commsMissedCallsForAttorney");
}

Result<std::vector<WaitingCall>> Calls::WaitingCalls() {
  static constexpr std::string_view kWhat = "the waiting-call queue";
  auto data = core_.gqlAs(kWhat, ops::kWaitingCalls, nullptr);
  if (!data) return data.error();
  return decodeRecord<std::vector<WaitingCall>>(data.value(), kWhat, true, false, [](auto& r) {
    std::vector<WaitingCall> out;
    for (const auto& w : r.objects("commsWaitingCalls")) {
      out.push_back(WaitingCall{w.str("callId"), w.integer("position"), w.str("startedAt"),
                                std::string(trimSpace(w.str("memberName"))), w.str("memberPhone"),
                                w.str("incidentTypeCode"), w.integer("ringingAttorneys"),
                                w.boolean("ringingCaller")});
    }
    return out;
  });
}

// The status decides which time is sent: ACCEPTED sets acceptedAt; DECLINED, REJECTED and RELEASED
// set releasedAt; other values go out with no time at all. The comparison is exact, so "accepted"
// would be sent without acceptedAt.
Result<bool> Calls::UpdateAssignmentStatus(const std::string& assignmentId,
                                           const std::string& status) {
  const std::string now = utcStamp();
  Json input = {{"id", assignmentId}, {"status", status}};
  if (status == "ACCEPTED")
    input["acceptedAt"] = now;
  else if (status == "DECLINED" || status == "REJECTED" || status == "RELEASED")
    input["releasedAt"] = now;
  const Json vars = {{"input", std::move(input)}};
  auto data = core_.gqlAs("", ops::kUpdateAssignmentStatus, &vars);
  if (!data) return data.error();
  return decodeRecord<bool>(data.value(), "", false, false, [](auto& r) {
    return r.boolean("commsUpdateAttorneyCallAssignmentStatus");
  });
}

Result<bool> Calls::EndCall(const std::string& callId, const std::string& endedAt) {
  // Both checks come before the request, so a missing attorney or call id returns early and leaves
  // the cache as it was.
  if (core_.session().attorneyID.empty()) return Error{kNoSession};
  if (callId.empty()) return Error{"EndCall: callId is required"};
  const Json vars = {{"input",
                      {{"id", callId},
                       {"status", "completed"},
                       {"endedAt", endedAt.empty() ? utcStamp() : endedAt}}}};
  auto data = core_.gqlAs("", ops::kUpdateCallState, &vars);
  if (!data) return data.error();
  auto ended = decodeRecord<bool>(data.value(), "", false, false,
                                  [](auto& r) { return r.boolean("commsUpdateCallState"); });
  // `ended` tests that the reply was decoded, not the boolean inside it, so an answer of false
  // drops the cached list as well.
  if (ended) core_.cache().invalidate(cachekey::kMyCalls);
  return ended;
}

}  // namespace qrv
