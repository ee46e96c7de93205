// JSON forms of the call-log, cancelled-call and call-back records.
#include "bind/records.hpp"

namespace qrv::bind {

namespace {

// The test is on the optional and not on the number, so a coordinate of 0.0 is written as 0.0 and
// only an absent one becomes null. The optional template in records.hpp cannot serve here: it
// would call toJson with a double, which converts equally well to the bool and std::int64_t
// overloads, and the call would be ambiguous.
ordered_json numberOrNull(const std::optional<double>& v) {
  return v ? ordered_json(*v) : ordered_json(nullptr);
}

}  // namespace

ordered_json toJson(const CallHistoryRecording& r) {
  return ordered_json{{"id", r.id},
                      {"url", r.url},
                      {"s3Key", r.s3Key},
                      {"format", r.format},
                      {"durationSec", r.durationSec},
                      {"createdAt", r.createdAt}};
}

// The nested recordings go through toJson because the JSON library has no conversion of its own
// for that record type. The two coordinates need numberOrNull for their absent case.
ordered_json toJson(const CallHistoryRow& r) {
  return ordered_json{{"assignmentId", r.assignmentId},
                      {"callId", r.callId},
                      {"caseId", r.caseId},
                      {"status", r.status},
                      {"startedAt", r.startedAt},
                      {"answeredAt", r.answeredAt},
                      {"endedAt", r.endedAt},
                      {"memberFirstName", r.memberFirstName},
                      {"memberLastName", r.memberLastName},
                      {"memberEmail", r.memberEmail},
                      {"memberPhone", r.memberPhone},
                      {"city", r.city},
                      {"state", r.state},
                      {"memberLat", numberOrNull(r.memberLat)},
                      {"memberLng", numberOrNull(r.memberLng)},
                      {"incidentTypeId", r.incidentTypeId},
                      {"incidentTypeCode", r.incidentTypeCode},
                      {"consultantName", r.consultantName},
                      {"channelName", r.channelName},
                      {"recordings", toJson(r.recordings)}};
}

// Each value is handed straight to the JSON library, so a member added here must have a type the
// library converts by itself; a nested record needs toJson.
ordered_json toJson(const CancelCallRow& r) {
  return ordered_json{{"assignmentId", r.assignmentId},
                      {"callId", r.callId},
                      {"caseId", r.caseId},
                      {"status", r.status},
                      {"startedAt", r.startedAt},
                      {"releasedAt", r.releasedAt},
                      {"memberFirstName", r.memberFirstName},
                      {"memberLastName", r.memberLastName},
                      {"memberEmail", r.memberEmail},
                      {"memberPhone", r.memberPhone},
                      {"incidentTypeId", r.incidentTypeId},
                      {"incidentTypeCode", r.incidentTypeCode},
                      {"shared", r.shared},
                      {"rungAttorneys", r.rungAttorneys},
                      {"callbackCount", r.callbackCount},
                      {"callbackStatus", r.callbackStatus},
                      {"callbackBy", r.callbackBy},
                      {"callbackAt", r.callbackAt}};
}

// ordered_json keeps the keys in the order written: id, callbackCallId, caseId, blocked. A plain
// nlohmann::json would sort them by name and put blocked first.
ordered_json toJson(const CallbackRef& r) {
  return ordered_json{{"id", r.id},
                      {"callbackCallId", r.callbackCallId},
                      {"caseId", r.caseId},
                      {"blocked", r.blocked}};
}

}  // namespace qrv::bind
