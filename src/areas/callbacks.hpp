#pragma once
// Member calls nobody answered (the cancelled-call log), calling those members back, and the
// attorney's call-back history.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core.hpp"
#include "app/operations.hpp"
#include "areas/call_context.hpp"
#include "areas/call_logs.hpp"

namespace qrv {

struct CancelCallRow {
  std::string assignmentId, callId, caseId, status, startedAt, releasedAt, memberFirstName,
      memberLastName, memberEmail, memberPhone, incidentTypeId, incidentTypeCode;
  // From the organisation's shared list (with its counts), or from the attorney's own
  // missed assignments.
  bool shared = false;
  std::int64_t rungAttorneys = 0, callbackCount = 0;
  std::string callbackStatus, callbackBy, callbackAt;
};

// A call-back recorded before dialling. A blocked member gets `blocked` and nothing else.
struct CallbackRef {
  std::string id, callbackCallId, caseId;
  bool blocked = false;
};

using SystemTime = std::chrono::system_clock::time_point;

// "answered", "no_answer", "busy", "failed", "in_progress" or "ended", from a call-back's own
// status and the phone line's dial status.
std::string callbackOutcome(std::string_view status, std::string_view dialStatus);
// As callbackOutcome, except that a call-back that has only just been asked for (no dial status
// yet, created less than 15 minutes before `now`) still counts as in progress.
std::string recentCallbackOutcome(std::string_view status, std::string_view dialStatus,
                                  std::string_view createdAt, SystemTime now);
// An RFC 3339 time (2025-01-31T14:05:09.5+01:00), or nothing when the text is not one.
std::optional<SystemTime> parseRFC3339(std::string_view text);

class Callbacks {
 public:
  using Clock = std::function<SystemTime()>;

  Callbacks(Core& core, CallContextArea& contexts, Clock now = std::chrono::system_clock::now)
      : core_(core), contexts_(contexts), now_(std::move(now)) {}

  Result<std::vector<CancelCallRow>> MyCancelCallHistory(const std::string& since,
                                                         std::int64_t limit, std::int64_t offset);
  void RefreshCancelCalls();
  Result<CallbackRef> RecordCallback(const std::string& originalCallId);
  Result<void> FinalizeCallback(const std::string& callbackId, const std::string& callSid,
                                bool failed);
  Result<std::vector<CallHistoryRow>> MyCallbackHistory(const std::string& since,
                                                        std::int64_t limit, std::int64_t offset);
  void RefreshCallbackHistory();

 private:
  Result<std::vector<CancelCallRow>> loadCancelCalls(const std::string& attorneyId,
                                                     const std::string& since, std::int64_t limit,
                                                     std::int64_t offset);
  Result<std::vector<CancelCallRow>> loadOwnMissedCalls(const std::string& attorneyId,
                                                        const std::string& since,
                                                        std::int64_t limit, std::int64_t offset);
  Result<std::vector<CallHistoryRow>> loadCallbackHistory(const std::string& attorneyId,
                                                          std::int64_t limit, std::int64_t offset);
  void dropCallbackPages();

  Core& core_;
  CallContextArea& contexts_;
  const Clock now_;
  // When the gateway last refused the dial-status field, in Unix nanoseconds; 0 for never.
  // Kept for the life of the process, across sessions: it describes the gateway.
  std::atomic<std::int64_t> dialStatusRefusedAt_{0};
};

// The GraphQL documents of call-backs and the cancelled-call log, for the contract check.
const std::vector<ops::Operation>& callbackOperations();

}  // namespace qrv
