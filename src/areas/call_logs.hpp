#pragma once
// The logs of answered calls: the attorney's own (My calls) and every attorney's of the
// organisation (the incident log). The gateway gives the call facts; each row is then completed
// with its call's context, read for many rows at once.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/core.hpp"
#include "app/operations.hpp"
#include "areas/call_context.hpp"

namespace qrv {

class OrgSettings;

struct CallHistoryRecording {
  std::string id, url, s3Key, format;
  std::int64_t durationSec = 0;
  std::string createdAt;
};

// One row of a call log; the call-back history shares it.
struct CallHistoryRow {
  std::string assignmentId, callId, caseId, status, startedAt, answeredAt, endedAt, memberFirstName,
      memberLastName, memberEmail, memberPhone, city, state;
  std::optional<double> memberLat, memberLng;
  std::string incidentTypeId, incidentTypeCode, consultantName, channelName;
  // Null when the call has none.
  std::optional<std::vector<CallHistoryRecording>> recordings;
};

// The screens page through at most this many rows; a larger limit or offset is refused rather
// than handed to the gateway, whose page arguments are 32-bit.
inline constexpr std::int64_t kMaxPageRows = 10000;
// The refusal of a limit or offset outside 0..kMaxPageRows, or nothing when both fit.
std::optional<Error> pageBoundsProblem(std::int64_t limit, std::int64_t offset);

// Context reads of one page in flight at once, however long the page.
inline constexpr std::size_t kContextWorkers = 12;
// Reads the context of every non-blank call id, at most kContextWorkers at a time, and hands
// each one read to apply(index, context) on the worker that read it, so each index is written
// by one worker only. Returns when all are done. A read that fails is skipped: its row keeps
// the facts it has.
void readContexts(CallContextArea& contexts, const std::vector<std::string>& callIds,
                  const std::function<void(std::size_t, const CallContext&)>& apply);

class CallLogs {
 public:
  CallLogs(Core& core, CallContextArea& contexts, OrgSettings& org)
      : core_(core), contexts_(contexts), org_(org) {}

  Result<std::vector<CallHistoryRow>> MyCallHistory(const std::string& since, std::int64_t limit,
                                                    std::int64_t offset);
  void RefreshMyCalls();
  Result<std::vector<CallHistoryRow>> GlobalIncidentLog(const std::string& since,
                                                        std::int64_t limit, std::int64_t offset);
  void RefreshGlobalIncidentLog();

  // The attorneys of the signed-in user's organisation, the own id included; only the own id
  // when the organisation or its list cannot be read.
  std::vector<std::string> sameOrganisationAttorneyIDs();
  // Display names by trimmed id, from the cache or one gateway read; ids it cannot name are
  // left out.
  std::map<std::string, std::string> attorneyNames(const std::vector<std::string>& ids);

 private:
  Result<std::vector<CallHistoryRow>> loadMyCalls(const std::string& attorneyId,
                                                  const std::string& since, std::int64_t limit,
                                                  std::int64_t offset);
  Result<std::vector<CallHistoryRow>> loadGlobalLog(const std::string& since, std::int64_t limit,
                                                    std::int64_t offset);

  Core& core_;
  CallContextArea& contexts_;
  OrgSettings& org_;
};

// The GraphQL documents of the call logs, for the contract check.
const std::vector<ops::Operation>& callLogOperations();

}  // namespace qrv
