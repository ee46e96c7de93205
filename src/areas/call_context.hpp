#pragma once
// A call turned into its picture: the case, the member, where the call comes from and which
// incident type applies; and the member's cases, a case's calls, the member's documents and
// linking a call to a case.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/core.hpp"

namespace qrv {

class IncidentForms;

struct CallContext {
  std::string callId, caseId, caseTitle, caseStatus, incidentTypeId, incidentTypeCode,
      memberIncidentTypeCode, memberFirstName, memberLastName, memberEmail, memberPhone,
      callCountryIso2, city, state;
};

struct CaseDetails {
  std::string title, status, incidentTypeId, incidentTypeCode, memberFirstName, memberLastName,
      memberEmail, memberPhone, memberCountry, callCountry, city, state;
};

struct MemberCaseRow {
  std::string id, title, status, incidentTypeID, createdAt;
};

struct CaseCallRow {
  std::string id, direction, status, startedAt, answeredAt, endedAt, createdAt;
};

struct MemberDocument {
  std::string id, docType, title, documentType;
  std::int64_t documentTypeSort = 0, fieldSort = 0;
  std::string filename, contentType;
  std::uint64_t sizeBytes = 0;
  std::string status, createdAt, url;
};

struct MemberDocumentField {
  std::string name, title, type, value, updatedAt, documentType;
  std::int64_t documentTypeSort = 0, fieldSort = 0;
};

struct MemberDocs {
  std::optional<std::vector<MemberDocument>> documents;
  std::optional<std::vector<MemberDocumentField>> fields;
};

// "First" and "the rest joined by single spaces" of a display name.
std::pair<std::string, std::string> splitDisplayName(std::string_view name);

class CallContextArea {
 public:
  CallContextArea(Core& core, IncidentForms& forms) : core_(core), forms_(forms) {}

  Result<CallContext> GetCallContext(const std::string& callId);
  Result<bool> LinkCallToCase(const std::string& callId, const std::string& caseId,
                              const std::optional<std::string>& attorneyId);
  Result<std::optional<std::vector<MemberCaseRow>>> MemberCases(const std::string& userId);
  Result<std::optional<std::vector<CaseCallRow>>> CallsByCase(const std::string& caseId);
  Result<std::optional<std::vector<MemberDocument>>> MemberDocuments(const std::string& callId);
  Result<std::optional<std::vector<MemberDocumentField>>> MemberDocumentFields(
      const std::string& callId);

  Result<std::string> resolveCaseIDForCall(const std::string& callId);
  void seedCallCase(const std::string& callId, const std::string& caseId);
  Result<CaseDetails> getCaseDetails(const std::string& caseId);
  std::string freshCaseIncidentTypeCode(const std::string& caseId);

 private:
  Result<CallContext> loadContext(const std::string& callId);
  Result<MemberDocs> memberDocs(const std::string& callId);

  Core& core_;
  IncidentForms& forms_;
};

}  // namespace qrv
