#pragma once
// The attorney's report on a case: how law enforcement conducted itself, how the case was
// disposed of, notes and an attestation.
#include <optional>
#include <string>
#include <vector>

#include "app/core.hpp"

namespace qrv {

struct LeoConductTypeDTO {
  std::string id, code, name;
};

struct CaseDispositionTypeDTO {
  std::string id, code, name;
};

struct CreateCaseReportInput {
  std::string caseID;
  std::optional<std::string> callID, attorneyID, leoConductTypeID;  // left out when absent
  std::optional<std::vector<std::string>> dispositionTypeIDs;       // null when absent
  std::optional<std::string> lfrNotes;                              // left out when absent
  bool attestation = false;
};

struct CaseReportDTO {
  std::string id, caseID, callID, attorneyID, leoConductTypeID, lfrNotes, createdAt;
  bool attestation = false;
};

class CaseReports {
 public:
  explicit CaseReports(Core& core) : core_(core) {}

  Result<std::optional<std::vector<LeoConductTypeDTO>>> ListLeoConductTypes(bool includeInactive);
  Result<std::optional<std::vector<CaseDispositionTypeDTO>>> ListCaseDispositionTypes(
      bool includeInactive);
  Result<CaseReportDTO> CreateCaseReport(const CreateCaseReportInput& input);

 private:
  Core& core_;
};

}  // namespace qrv
