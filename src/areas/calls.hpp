#pragma once
// Assignments addressed to this attorney, the shared list of waiting calls, answering or
// declining a ringing call, and ending it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/core.hpp"

namespace qrv {

struct FromUserDTO {
  std::string id, displayName, phoneE164, email;
};

struct CallDTO {
  std::string id, caseId, jurisdictionId, vonageUuid, fromUserId, toE164, startedAt, endedAt,
      videoRoomId;
  FromUserDTO fromUser;
};

struct Assignment {
  std::string id, callId, queueId, attorneyId, assignedAt, acceptedAt, releasedAt, status;
  CallDTO call;
};

struct WaitingCall {
  std::string callId;
  std::int64_t position = 0;
  std::string startedAt, memberName, memberPhone, incidentTypeCode;
  std::int64_t ringingAttorneys = 0;
  bool ringingMe = false;
};

// A list that stays null when the gateway answered null.
template <class T>
using NullableList = std::optional<std::vector<T>>;

class Calls {
 public:
  explicit Calls(Core& core) : core_(core) {}

  Result<NullableList<Assignment>> PollAssignments(const std::string& status);
  Result<NullableList<Assignment>> MissedCalls(const std::string& since, std::int64_t limit,
                                               std::int64_t offset);
  Result<std::vector<WaitingCall>> WaitingCalls();
  Result<bool> UpdateAssignmentStatus(const std::string& assignmentId, const std::string& status);
  Result<bool> EndCall(const std::string& callId, const std::string& endedAt);

 private:
  Result<NullableList<Assignment>> assignments(std::string_view what, const std::string& query,
                                               const Json& vars, const char* field);
  Core& core_;
};

}  // namespace qrv
