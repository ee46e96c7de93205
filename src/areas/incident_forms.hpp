#pragma once
// Incident types, the incident form's fields per organisation and country, the stored
// answers, and which incident type an attorney confirmed for a call.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/core.hpp"

namespace qrv {

struct IncidentTypeDTO {
  std::string id, code, label;
};

struct FormFieldTypeDTO {
  std::string id, code, name;
  bool hasOptions = false;
};

struct FormFieldOptionDTO {
  std::string id, optionKey, optionValue;
  std::int64_t displayOrder = 0;
  bool isActive = false;
};

struct IncidentFormFieldDTO {
  std::string id, fieldTypeId, name, label;
  std::optional<std::string> placeholder, description;  // left out when null
  bool isRequired = false;
  std::int64_t sortOrder = 0;
  bool isActive = false;
  std::optional<FormFieldTypeDTO> fieldType;               // left out when null
  std::optional<std::vector<FormFieldOptionDTO>> options;  // null when none
};

struct IncidentFormResponseDTO {
  std::string id, caseID;
  std::optional<std::string> callID;  // left out when null, like the three below
  std::string fieldID;
  std::optional<std::string> valueText, valueJSON, answeredByAttorneyID;
  std::optional<std::vector<std::string>> selectedOptionIDs;  // null when none
  std::string createdAt, updatedAt;
};

struct IncidentFormAnswerInput {
  std::string fieldID;
  std::optional<std::string> valueText, valueJSON;  // left out when absent
  std::vector<std::string> optionIDs;               // left out when empty
};

struct SubmitIncidentFormInput {
  std::string caseID;
  std::optional<std::string> callID, answeredByAttorneyID;      // left out when absent
  std::optional<std::vector<IncidentFormAnswerInput>> answers;  // null when absent
};

class IncidentForms {
 public:
  explicit IncidentForms(Core& core) : core_(core) {}

  Result<std::vector<IncidentTypeDTO>> ListIncidentTypes();
  Result<std::vector<IncidentTypeDTO>> ListIncidentTypesForCall(const std::string& country);
  Result<std::optional<std::vector<IncidentFormFieldDTO>>> ListIncidentFormFields(
      const std::string& organizationId);
  Result<std::optional<std::vector<IncidentFormFieldDTO>>> ListIncidentFormFieldsForCall(
      const std::string& organizationId, const std::string& country);
  Result<void> SetCaseIncidentType(const std::string& caseId, const std::string& incidentTypeId);
  Result<std::optional<std::vector<IncidentFormResponseDTO>>> SubmitIncidentForm(
      const SubmitIncidentFormInput& input);
  Result<std::optional<std::vector<IncidentFormResponseDTO>>> GetCaseIncidentForm(
      const std::string& caseId, const std::string& callId);
  Result<std::vector<std::string>> AttorneyFiledCallIDs(const std::string& since);
  std::int64_t CountFiledForms(const std::vector<std::string>& caseIds);

  std::string primaryCountryISO2();
  std::string confirmedIncidentTypeForCall(const std::string& caseId, const std::string& callId);

  // Cases examined by one count, and checks in flight at once.
  static constexpr std::size_t kMaxCountedCases = 150;
  static constexpr std::size_t kCountSlots = 6;

 private:
  using Fields = std::optional<std::vector<IncidentFormFieldDTO>>;
  Result<std::vector<IncidentTypeDTO>> loadTypes(const std::string& key,
                                                 const std::string& country);
  Result<Fields> loadFields(const std::string& key, const std::string& org,
                            const std::string& country);
  bool caseHasForm(const std::string& caseId);

  Core& core_;
};

// The page's attorney id for something filed as the signed-in attorney: blank becomes the
// session's id; any other id must be the session's.
Result<std::string> filingAttorney(const std::optional<std::string>& given,
                                   const std::string& sessionAttorney);

}  // namespace qrv
