#pragma once
// Going online: the presence record, queue membership, and whether this sign-in may take
// calls at all.
#include <cstdint>
#include <optional>
#include <string>

#include "app/core.hpp"

namespace qrv {

struct CallsStatus {
  bool canTakeCalls = true;
  std::string reason;
  std::string message;
};

struct JurisdictionStatus {
  bool known = false;
  bool assigned = false;
  std::int64_t count = 0;
};

class Queue {
 public:
  explicit Queue(Core& core) : core_(core) {}

  Result<bool> JoinAttorneyQueue(const std::string& queueId, const std::string& role,
                                 std::int64_t weight);
  Result<bool> LeaveAttorneyQueue(const std::string& queueId);
  // The presence record's id, to be passed back on the next change.
  Result<std::string> UpsertAttorneyPresence(const std::string& id, const std::string& state);
  // Bound as "CallsStatus".
  CallsStatus GetCallsStatus() const;
  JurisdictionStatus MyJurisdictionStatus();

  // Whether a presence change to `state` is refused before sending, and with which error
  // (none when going offline).
  struct Refusal {
    std::optional<Error> error;
  };
  std::optional<Refusal> presenceWithoutProfile(const std::string& state);
  bool supportOnly() const;

 private:
  Core& core_;
};

}  // namespace qrv
