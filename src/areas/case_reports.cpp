/*
 * Fetches the two pick lists for a case report and files the report itself, each as one GraphQL
 * request through Core. Both lists go through one template that differs only in query, reply field
 * and element type. Filing first settles which attorney the report is for, then builds the input
 * and decodes the stored report.
 */
#include "areas/case_reports.hpp"

#include <nlohmann/json.hpp>

#include "app/operations.hpp"
#include "app/record.hpp"
#include "areas/incident_forms.hpp"

namespace qrv {

namespace {

// T must be brace-constructible from id, code and name in that order. A reply without the field
// gives nullopt, which stays distinct from a list with no entries.
template <class T>
Result<std::optional<std::vector<T>>> typeList(Core& core, const std::string& query,
                                               const char* field, bool includeInactive) {
  const Json vars = {{"includeInactive", includeInactive}};
  auto data = core.gqlAs("", query, &vars);
  if (!data) return data.error();
  return decodeRecord<std::optional<std::vector<T>>>(
      data.value(), "", true, false, [&](auto& r) -> std::optional<std::vector<T>> {
        if (!r.has(field)) return std::nullopt;
        std::vector<T> out;
        for (const auto& t : r.objects(field))
          out.push_back(T{t.str("id"), t.str("code"), t.str("name")});
        return out;
      });
}

Json reportJson(const CreateCaseReportInput& in) {
  Json out = {{"caseID", in.caseID}, {"attestation", in.attestation}};
  if (in.callID) out["callID"] = *in.callID;
  if (in.attorneyID) out["attorneyID"] = *in.attorneyID;
  if (in.leoConductTypeID) out["leoConductTypeID"] = *in.leoConductTypeID;
  // Unlike the other optional members, which are left out when absent, this one is always sent, as
  // an explicit null when there is no list. An empty list goes out as [].
  out["dispositionTypeIDs"] = in.dispositionTypeIDs ? Json(*in.dispositionTypeIDs) : Json(nullptr);
  if (in.lfrNotes) out["lfrNotes"] = *in.lfrNotes;
  return out;
}

}  // namespace

Result<std::optional<std::vector<LeoConductTypeDTO>>> CaseReports::ListLeoConductTypes(
    bool includeInactive) {
  return typeList<LeoConductTypeDTO>(core_, ops::kLeoConductTypes, "leoConductTypes",
                                     includeInactive);
}

Result<std::optional<std::vector<CaseDispositionTypeDTO>>> CaseReports::ListCaseDispositionTypes(
    bool includeInactive) {
  return typeList<CaseDispositionTypeDTO>(core_, ops::kDispositionTypes, "caseDispositionTypes",
                                          includeInactive);
}

Result<CaseReportDTO> CaseReports::CreateCaseReport(const CreateCaseReportInput& given) {
  // An error here ends the call before anything is sent.
  auto attorney = filingAttorney(given.attorneyID, core_.session().attorneyID);
  if (!attorney) return attorney.error();
  CreateCaseReportInput input = given;
  // The settled attorney replaces the caller's value in a copy of the input; an empty one leaves
  // that value as given, so an absent attorneyID stays out of the request.
  if (!attorney.value().empty()) input.attorneyID = attorney.value();
  const Json vars = {{"input", reportJson(input)}};
  auto data = core_.gqlAs("", ops::kCreateCaseReport, &vars);
  if (!data) return data.error();
  return decodeRecord<CaseReportDTO>(data.value(), "", false, false, [](auto& r) {
    const RecordReader c = r.object("createCaseReport");
    return CaseReportDTO{c.str("id"),         c.str("caseID"),           c.str("callID"),
                         c.str("attorneyID"), c.str("leoConductTypeID"), c.str("lfrNotes"),
                         c.str("createdAt"),  c.boolean("attestation")};
  });
}

}  // namespace qrv
