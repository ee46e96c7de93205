// JSON forms of the queue, call, media, case and incident-form records.
#include "bind/records.hpp"

namespace qrv::bind {

namespace {

// Sets key only when the value is present: the record leaves it out otherwise.
template <class T>
void putPresent(ordered_json& out, const char* key, const std::optional<T>& value) {
  // The toJson overload for the value's type does the writing, so a nested record works like a
  // plain value. Only absence drops the key: an optional that holds an empty string still writes
  // it.
  if (value) out[key] = toJson(*value);
}

}  // namespace

// ordered_json keeps members in the order given, so moving a pair changes the resulting text. The
// braces become an object only because each inner list is a pair starting with a string; one entry
// of another shape would turn the whole value into an array.
ordered_json toJson(const FromUserDTO& u) {
  return ordered_json{
      {"id", u.id}, {"displayName", u.displayName}, {"phoneE164", u.phoneE164}, {"email", u.email}};
}

// The user's record is nested whole under `fromUser`, beside the plain `fromUserId`. A key changed
// in the FromUserDTO overload therefore changes here too.
ordered_json toJson(const CallDTO& c) {
  return ordered_json{{"id", c.id},
                      {"caseId", c.caseId},
                      {"jurisdictionId", c.jurisdictionId},
                      {"vonageUuid", c.vonageUuid},
                      {"fromUserId", c.fromUserId},
                      {"toE164", c.toE164},
                      {"startedAt", c.startedAt},
                      {"endedAt", c.endedAt},
                      {"videoRoomId", c.videoRoomId},
                      {"fromUser", toJson(c.fromUser)}};
}

// Nests a full CallDTO, which nests its user in turn, so the phone number is reached as
// `call.fromUser.phoneE164`.
ordered_json toJson(const Assignment& a) {
  return ordered_json{{"id", a.id},
                      {"callId", a.callId},
                      {"queueId", a.queueId},
                      {"attorneyId", a.attorneyId},
                      {"assignedAt", a.assignedAt},
                      {"acceptedAt", a.acceptedAt},
                      {"releasedAt", a.releasedAt},
                      {"status", a.status},
                      {"call", toJson(a.call)}};
}

// Flat, unlike an Assignment: the name and phone are top-level members here, and a reader can't
// use the same path for both records.
ordered_json toJson(const WaitingCall& w) {
  return ordered_json{{"callId", w.callId},
                      {"position", w.position},
                      {"startedAt", w.startedAt},
                      {"memberName", w.memberName},
                      {"memberPhone", w.memberPhone},
                      {"incidentTypeCode", w.incidentTypeCode},
                      {"ringingAttorneys", w.ringingAttorneys},
                      {"ringingMe", w.ringingMe}};
}

ordered_json toJson(const VonageClientCredentials& c) {
  ordered_json out{{"applicationId", c.applicationId}, {"user", c.user}, {"jwt", c.jwt}};
  // Left out when false instead of being written as false, so a reader has to take a missing key
  // as false.
  if (c.noAttorneyProfile) out["noAttorneyProfile"] = true;
  return out;
}

// Writes its three keys whatever they hold; a reader has to test the values, not whether the keys
// exist.
ordered_json toJson(const VideoRoomCredentials& c) {
  return ordered_json{{"apiKey", c.apiKey}, {"sessionId", c.sessionId}, {"token", c.token}};
}

ordered_json toJson(const ConsultantPanelTones& t) {
  return ordered_json{{"incomingCallToneUrl", t.incomingCallToneUrl},
                      {"logoutWarningToneUrl", t.logoutWarningToneUrl}};
}

// Both durations are passed on without conversion, so they have to be in seconds already when the
// record is filled.
ordered_json toJson(const ConsultantInactivitySettings& s) {
  return ordered_json{{"inactivityDurationSeconds", s.inactivityDurationSeconds},
                      {"alertMessage", s.alertMessage},
                      {"alertDurationSeconds", s.alertDurationSeconds}};
}

// `incidentTypeCode` and `memberIncidentTypeCode` are written separately, and neither stands in
// for the other when it is empty. A reader that wants such a fallback has to make it.
ordered_json toJson(const CallContext& c) {
  return ordered_json{{"callId", c.callId},
                      {"caseId", c.caseId},
                      {"caseTitle", c.caseTitle},
                      {"caseStatus", c.caseStatus},
                      {"incidentTypeId", c.incidentTypeId},
                      {"incidentTypeCode", c.incidentTypeCode},
                      {"memberIncidentTypeCode", c.memberIncidentTypeCode},
                      {"memberFirstName", c.memberFirstName},
                      {"memberLastName", c.memberLastName},
                      {"memberEmail", c.memberEmail},
                      {"memberPhone", c.memberPhone},
                      {"callCountryIso2", c.callCountryIso2},
                      {"city", c.city},
                      {"state", c.state}};
}

// The key is `incidentTypeID` here but `incidentTypeId` in CallContext. JSON keys are
// case-sensitive, so making the spelling uniform would break whoever reads the old one.
ordered_json toJson(const MemberCaseRow& r) {
  return ordered_json{{"id", r.id},
                      {"title", r.title},
                      {"status", r.status},
                      {"incidentTypeID", r.incidentTypeID},
                      {"createdAt", r.createdAt}};
}

// The times and the status are passed on as held; nothing here derives one from another or checks
// that they agree.
ordered_json toJson(const CaseCallRow& r) {
  return ordered_json{{"id", r.id},
                      {"direction", r.direction},
                      {"status", r.status},
                      {"startedAt", r.startedAt},
                      {"answeredAt", r.answeredAt},
                      {"endedAt", r.endedAt},
                      {"createdAt", r.createdAt}};
}

// `docType` and `documentType` are two different members, each copied from its own field. Mixing
// them up still compiles and gives a well-formed record.
ordered_json toJson(const MemberDocument& d) {
  return ordered_json{{"id", d.id},
                      {"docType", d.docType},
                      {"title", d.title},
                      {"documentType", d.documentType},
                      {"documentTypeSort", d.documentTypeSort},
                      {"fieldSort", d.fieldSort},
                      {"filename", d.filename},
                      {"contentType", d.contentType},
                      {"sizeBytes", d.sizeBytes},
                      {"status", d.status},
                      {"createdAt", d.createdAt},
                      {"url", d.url}};
}

// `documentType`, `documentTypeSort` and `fieldSort` are spelled as in MemberDocument, so one
// ordering rule can serve both records; rename them together.
ordered_json toJson(const MemberDocumentField& f) {
  return ordered_json{{"name", f.name},
                      {"title", f.title},
                      {"type", f.type},
                      {"value", f.value},
                      {"updatedAt", f.updatedAt},
                      {"documentType", f.documentType},
                      {"documentTypeSort", f.documentTypeSort},
                      {"fieldSort", f.fieldSort}};
}

// The readable text is under `label` here, while FormFieldTypeDTO, LeoConductTypeDTO and
// CaseDispositionTypeDTO keep theirs under `name`.
ordered_json toJson(const IncidentTypeDTO& t) {
  return ordered_json{{"id", t.id}, {"code", t.code}, {"label", t.label}};
}

ordered_json toJson(const FormFieldTypeDTO& t) {
  return ordered_json{
      {"id", t.id}, {"code", t.code}, {"name", t.name}, {"hasOptions", t.hasOptions}};
}

// Inactive options aren't filtered out; `isActive` goes along and leaves that choice to the
// reader.
ordered_json toJson(const FormFieldOptionDTO& o) {
  return ordered_json{{"id", o.id},
                      {"optionKey", o.optionKey},
                      {"optionValue", o.optionValue},
                      {"displayOrder", o.displayOrder},
                      {"isActive", o.isActive}};
}

// Built step by step so that an optional member, when present, lands in its fixed place. With
// neither placeholder nor description, `isRequired` follows `label` directly.
ordered_json toJson(const IncidentFormFieldDTO& f) {
  ordered_json out{
      {"id", f.id}, {"fieldTypeId", f.fieldTypeId}, {"name", f.name}, {"label", f.label}};
  putPresent(out, "placeholder", f.placeholder);
  putPresent(out, "description", f.description);
  out["isRequired"] = f.isRequired;
  out["sortOrder"] = f.sortOrder;
  out["isActive"] = f.isActive;
  // `fieldTypeId` above is written in any case, so the type can still be identified when this
  // nested record is left out.
  putPresent(out, "fieldType", f.fieldType);
  out["options"] = toJson(f.options);
  return out;
}

// A response with only `valueText` set comes out as id, caseID, fieldID, valueText,
// selectedOptionIDs, createdAt, updatedAt. The other four optional keys are missing, not null.
ordered_json toJson(const IncidentFormResponseDTO& r) {
  ordered_json out{{"id", r.id}, {"caseID", r.caseID}};
  putPresent(out, "callID", r.callID);
  out["fieldID"] = r.fieldID;
  putPresent(out, "valueText", r.valueText);
  putPresent(out, "valueJSON", r.valueJSON);
  putPresent(out, "answeredByAttorneyID", r.answeredByAttorneyID);
  out["selectedOptionIDs"] = toJson(r.selectedOptionIDs);
  out["createdAt"] = r.createdAt;
  out["updatedAt"] = r.updatedAt;
  return out;
}

ordered_json toJson(const LeoConductTypeDTO& t) {
  return ordered_json{{"id", t.id}, {"code", t.code}, {"name", t.name}};
}

ordered_json toJson(const CaseDispositionTypeDTO& t) {
  return ordered_json{{"id", t.id}, {"code", t.code}, {"name", t.name}};
}

// No key is dropped here, in contrast to IncidentFormResponseDTO, where an absent `callID` leaves
// no trace.
ordered_json toJson(const CaseReportDTO& r) {
  return ordered_json{{"id", r.id},
                      {"caseID", r.caseID},
                      {"callID", r.callID},
                      {"attorneyID", r.attorneyID},
                      {"leoConductTypeID", r.leoConductTypeID},
                      {"lfrNotes", r.lfrNotes},
                      {"attestation", r.attestation},
                      {"createdAt", r.createdAt}};
}

}  // namespace qrv::bind
