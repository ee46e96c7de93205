/*
 * Builds the two logs of answered calls from gateway pages and fills each row with its call's
 * context. A public history call checks the page bounds, then asks cachedCall for the page,
 * passing a loader that sends the query, decodes the answer into pending rows and drops calls that
 * nobody answered. The loader hands each known case to the context area before it starts the
 * context reads, because the reads come after and look up the same call ids. Those reads run on
 * several threads that share one counter and write to separate rows. The incident log also needs
 * the organisation's attorney ids before its query and their names after it.
 */
#include "areas/call_logs.hpp"

#include <algorithm>
#include <atomic>
#include <nlohmann/json.hpp>
#include <system_error>
#include <thread>

#include "app/record.hpp"
#include "app/strings.hpp"
#include "areas/org_settings.hpp"

namespace qrv {

namespace {

constexpr const char* kNoSession = "session not initialized: call SetSession first";
constexpr std::string_view kYourCalls = "your calls";
constexpr std::string_view kIncidentLog = "the incident log";
constexpr std::int64_t kMyCallsDefaultLimit = 50;

const std::string kMyCallHistory =
    "query($attorneyId:ID!, $since:String, $limit:Int, $offset:Int){\n    "
    "commsCallsAssignedToAttorney(attorneyId:$attorneyId, since:$since, limit:$limit, "
    "offset:$offset){\n      id callId status assignedAt acceptedAt releasedAt\n      call {\n    "
    "    id\n        caseId\n        memberLat\n        memberLng\n        startedAt\n        "
    "answeredAt\n        endedAt\n        recordings { id vonageRecordingUrl playbackUrl s3Key "
    "format durationSec createdAt }\n      }\n    }\n  }";
const std::string kGlobalIncidentLog =
    "query($ids:[ID!]!, $since:String, $limit:Int, $offset:Int){\n    "
    "commsCallsAssignedToAttorneys(attorneyIds:$ids, since:$since, limit:$limit, "
    "offset:$offset){\n      id caseId memberLat memberLng status startedAt answeredAt endedAt\n "
    "     videoRoomId\n      attorneyAssignments { attorneyId }\n      recordings { id "
    "vonageRecordingUrl playbackUrl s3Key format durationSec createdAt }\n    }\n  }";
const std::string kOrganisationAttorneys =
    "query($orgId:ID!){ partnerAttorneysByOrganization(organizationId:$orgId){ id } }";
const std::string kAttorneysByIds =
    "query($ids:[ID!]!){ partnerAttorneysByIds(ids:$ids){ id displayName } }";

using NamePtr = std::shared_ptr<const std::string>;

// Keeps a missing coordinate apart from a coordinate of 0, which is a real place on the map.
std::optional<double> optNumber(const RecordReader& r, std::string_view name) {
  if (!r.has(name)) return std::nullopt;
  return r.number(name);
}

// The playback address wins, and the provider's own address is used only when it is empty. A
// recording with neither is still returned, with an empty url.
CallHistoryRecording readRecording(const RecordReader& r) {
  std::string url = r.str("playbackUrl");
  if (url.empty()) url = r.str("vonageRecordingUrl");
  return CallHistoryRecording{r.str("id"),     std::move(url),           r.str("s3Key"),
                              r.str("format"), r.integer("durationSec"), r.str("createdAt")};
}

// An empty list is turned into nullopt, so a caller tests one thing, whether the optional is set,
// to know if a row has recordings.
std::optional<std::vector<CallHistoryRecording>> readRecordings(const RecordReader& call) {
  std::vector<CallHistoryRecording> out;
  for (const auto& r : call.objects("recordings")) out.push_back(readRecording(r));
  if (out.empty()) return std::nullopt;
  return out;
}

// A row with the case its call is already known to belong to and, in the incident log, the
// attorney who took it.
struct PendingRow {
  CallHistoryRow row;
  // Kept beside the row and not in it: the loaders pass it to seedCallCase, and the row's own
  // caseId is written later by copyContext.
  std::string caseId;
  std::string attorneyId;
};

// The ids come out in row order, one per row, blanks and duplicates included. readContexts reports
// results by position in this list, so leaving one out would put a context on the wrong row.
std::vector<std::string> callIdsOf(const std::vector<CallHistoryRow>& rows) {
  std::vector<std::string> ids;
  ids.reserve(rows.size());
  for (const auto& r : rows) ids.push_back(r.callId);
  return ids;
}

// Overwrites these fields even when the context holds empty strings, so it must run before
// anything that should take precedence over the context. The phone is copied only on request: the
// incident log asks for it, the attorney's own log does not.
void copyContext(CallHistoryRow& row, const CallContext& c, bool withPhone) {
  row.caseId = c.caseId;
  row.memberFirstName = c.memberFirstName;
  row.memberLastName = c.memberLastName;
  row.memberEmail = c.memberEmail;
  if (withPhone) row.memberPhone = c.memberPhone;
  row.city = c.city;
  row.state = c.state;
  row.incidentTypeId = c.incidentTypeId;
  row.incidentTypeCode = c.incidentTypeCode;
}

}  // namespace

// Both ends are allowed: 0 and 10000 pass, -1 and 10001 are refused. The limit is checked first,
// so when both are out of range the error names the limit.
std::optional<Error> pageBoundsProblem(std::int64_t limit, std::int64_t offset) {
  const std::string range = " must be between 0 and " + std::to_string(kMaxPageRows);
  if (limit < 0 || limit > kMaxPageRows) return Error{"limit" + range};
  if (offset < 0 || offset > kMaxPageRows) return Error{"offset" + range};
  return std::nullopt;
}

void readContexts(CallContextArea& contexts, const std::vector<std::string>& callIds,
                  const std::function<void(std::size_t, const CallContext&)>& apply) {
  // Holds positions in callIds, not ids, so apply gets the index of the original row. For the ids
  // "a", "", "b" it holds 0 and 2, and the second piece of work reports index 2.
  std::vector<std::size_t> todo;
  for (std::size_t i = 0; i < callIds.size(); ++i)
    if (!trimSpace(callIds[i]).empty()) todo.push_back(i);
  if (todo.empty()) return;
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t k = next.fetch_add(1); k < todo.size(); k = next.fetch_add(1)) {
      const std::size_t i = todo[k];
      // Nothing a row's context does may fail the page or escape the thread.
      try {
        auto ctx = contexts.GetCallContext(callIds[i]);
        if (ctx) apply(i, ctx.value());
      } catch (...) {
      }
    }
  };
  {
    std::vector<std::jthread> workers;
    // A page of 30 rows with 2 blank ids gives 28 reads and 12 workers; a page of 3 rows starts
    // only 3.
    const std::size_t wanted = std::min(kContextWorkers, todo.size());
    workers.reserve(wanted);
    for (std::size_t w = 0; w < wanted; ++w) {
      try {
        workers.emplace_back(work);
      } catch (const std::system_error&) {
        break;  // fewer threads than wanted: those running share the rest
      }
    }
    // When not even one thread could be started, the caller's own thread does all the reads, one
    // after another.
    if (workers.empty()) work();
  }
}

Result<std::vector<CallHistoryRow>> CallLogs::MyCallHistory(const std::string& since,
                                                            std::int64_t limit,
                                                            std::int64_t offset) {
  const std::string attorney = core_.session().attorneyID;
  if (attorney.empty()) return Error{kNoSession};
  // Defaults are set before the bounds check and the cache key. A limit of 0 or -5 becomes 50 and
  // an offset of -3 becomes 0, so here only values above the maximum are refused, and a request
  // for 0 rows shares its cached page with one for 50.
  if (limit <= 0) limit = kMyCallsDefaultLimit;
  if (offset < 0) offset = 0;
  if (auto bad = pageBoundsProblem(limit, offset)) return *bad;
  auto page = cachedCall<std::vector<CallHistoryRow>>(
      &core_.cache(), cachekey::myCalls(attorney, since, limit, offset), cachekey::kMyCallsTTL,
      [&] { return loadMyCalls(attorney, since, limit, offset); });
  if (!page) return page.error();
  return *page.value();
}

// Dropping the pages alone would not be enough, since a reloaded page is completed from call
// contexts that have a cache family of their own. Those two families are shared, so this also
// makes the incident log's next load read them again.
void CallLogs::RefreshMyCalls() {
  MemoCache& cache = core_.cache();
  for (const char* family : {cachekey::kMyCalls, cachekey::kCallContext, cachekey::kCaseForm})
    cache.invalidate(family);
}

Result<std::vector<CallHistoryRow>> CallLogs::GlobalIncidentLog(const std::string& since,
                                                                std::int64_t limit,
                                                                std::int64_t offset) {
  // Unlike MyCallHistory, nothing is corrected first: a negative limit or offset is an error here,
  // and a limit of 0 goes to the gateway as it is.
  if (auto bad = pageBoundsProblem(limit, offset)) return *bad;
  auto page = cachedCall<std::vector<CallHistoryRow>>(
      &core_.cache(), cachekey::globalLog(since, limit, offset), cachekey::kGlobalLogTTL,
      [&] { return loadGlobalLog(since, limit, offset); });
  if (!page) return page.error();
  return *page.value();
}

void CallLogs::RefreshGlobalIncidentLog() {
  MemoCache& cache = core_.cache();
  for (const char* family : {cachekey::kGlobalLog, cachekey::kCallContext, cachekey::kCaseForm})
    cache.invalidate(family);
}

Result<std::vector<CallHistoryRow>> CallLogs::loadMyCalls(const std::string& attorneyId,
                                                          const std::string& since,
                                                          std::int64_t limit, std::int64_t offset) {
  const Json vars = {
      {"attorneyId", attorneyId}, {"since", since}, {"limit", limit}, {"offset", offset}};
  auto data = core_.gqlAs(kYourCalls, kMyCallHistory, &vars);
  if (!data) return data.error();
  auto pending =
      decodeRecord<std::vector<PendingRow>>(data.value(), kYourCalls, true, false, [](auto& r) {
        std::vector<PendingRow> out;
        for (const auto& a : r.objects("commsCallsAssignedToAttorney")) {
          // Read for their shape only: a member of the wrong type fails the page.
          (void)a.str("assignedAt");
          (void)a.str("releasedAt");
          // An assignment never accepted was only offered: not a call of this attorney's.
          if (trimSpace(a.str("acceptedAt")).empty()) continue;
          // The times, place, recordings and case belong to the call, while the row's id, call id
          // and status are those of the assignment.
          const RecordReader call = a.object("call");
          (void)call.str("id");
          PendingRow p;
          p.row.assignmentId = a.str("id");
          p.row.callId = a.str("callId");
          p.row.status = a.str("status");
          p.row.startedAt = call.str("startedAt");
          p.row.answeredAt = call.str("answeredAt");
          p.row.endedAt = call.str("endedAt");
          p.row.memberLat = optNumber(call, "memberLat");
          p.row.memberLng = optNumber(call, "memberLng");
          p.row.recordings = readRecordings(call);
          p.caseId = call.str("caseId");
          out.push_back(std::move(p));
        }
        return out;
      });
  if (!pending) return pending.error();
  std::vector<CallHistoryRow> rows;
  rows.reserve(pending.value().size());
  for (auto& p : pending.value()) {
    // Must come before readContexts below, so that the known case is in place when a worker asks
    // for that call's context. The row is moved away on the next line, so its callId has to be
    // used first.
    contexts_.seedCallCase(p.row.callId, p.caseId);
    rows.push_back(std::move(p.row));
  }
  // The workers write into rows through a reference, so the vector must keep its size until
  // readContexts returns. Each touches only its own element and no lock is needed.
  readContexts(contexts_, callIdsOf(rows),
               [&rows](std::size_t i, const CallContext& c) { copyContext(rows[i], c, false); });
  return rows;
}

Result<std::vector<CallHistoryRow>> CallLogs::loadGlobalLog(const std::string& since,
                                                            std::int64_t limit,
                                                            std::int64_t offset) {
  const std::vector<std::string> ids = sameOrganisationAttorneyIDs();
  // An empty list means that neither the session nor the organisation gave an id. It is reported
  // as an error, so the screen does not show an empty log as if there had been no calls.
  if (ids.empty()) return Error{"could not resolve any attorney ids for the Global Incident Log"};
  const Json vars = {{"ids", ids}, {"since", since}, {"limit", limit}, {"offset", offset}};
  auto data = core_.gqlAs(kIncidentLog, kGlobalIncidentLog, &vars);
  if (!data) return data.error();
  auto pending =
      decodeRecord<std::vector<PendingRow>>(data.value(), kIncidentLog, true, false, [](auto& r) {
        std::vector<PendingRow> out;
        for (const auto& c : r.objects("commsCallsAssignedToAttorneys")) {
          if (trimSpace(c.str("answeredAt")).empty()) continue;
          PendingRow p;
          // This query lists calls and not assignments, so the call's id serves as both ids of the
          // row.
          p.row.assignmentId = p.row.callId = c.str("id");
          p.row.status = c.str("status");
          p.row.startedAt = c.str("startedAt");
          p.row.answeredAt = c.str("answeredAt");
          p.row.endedAt = c.str("endedAt");
          p.row.memberLat = optNumber(c, "memberLat");
          p.row.memberLng = optNumber(c, "memberLng");
          p.row.channelName = trimSpace(c.str("videoRoomId"));
          p.row.recordings = readRecordings(c);
          p.caseId = c.str("caseId");
          const auto assigned = c.objects("attorneyAssignments");
          // Every assignment is read so that a malformed one fails the page, but only the first
          // one names the attorney. A call with assignments to A and then B is shown under A.
          for (const auto& a : assigned) (void)a.str("attorneyId");
          if (!assigned.empty()) p.attorneyId = trimSpace(assigned.front().str("attorneyId"));
          out.push_back(std::move(p));
        }
        return out;
      });
  if (!pending) return pending.error();
  std::vector<std::string> attorneys;
  for (const auto& p : pending.value()) attorneys.push_back(p.attorneyId);
  // Names are fetched once for the whole page, before the rows are moved out. An attorney without
  // a name leaves consultantName empty and the row stays in the log.
  const std::map<std::string, std::string> names = attorneyNames(attorneys);
  std::vector<CallHistoryRow> rows;
  rows.reserve(pending.value().size());
  for (auto& p : pending.value()) {
    contexts_.seedCallCase(p.row.callId, p.caseId);
    if (!p.attorneyId.empty()) {
      const auto it = names.find(p.attorneyId);
      if (it != names.end()) p.row.consultantName = it->second;
    }
    rows.push_back(std::move(p.row));
  }
  readContexts(contexts_, callIdsOf(rows),
               [&rows](std::size_t i, const CallContext& c) { copyContext(rows[i], c, true); });
  return rows;
}

// Each failed step falls back to the session's own id, so the log still works for one attorney.
// With no own id either, the result is empty and loadGlobalLog turns that into an error.
std::vector<std::string> CallLogs::sameOrganisationAttorneyIDs() {
  const std::string own(trimSpace(core_.session().attorneyID));
  const auto ownOnly = [&] { return own.empty() ? std::vector<std::string>{} : std::vector{own}; };
  auto org = org_.resolveAttorneyOrgID();
  if (!org) return ownOnly();
  const Json vars = {{"orgId", org.value()}};
  auto data = core_.gqlAs("", kOrganisationAttorneys, &vars);
  if (!data) return ownOnly();
  auto ids = decodeRecord<std::vector<std::string>>(data.value(), "", true, false, [](auto& r) {
    std::vector<std::string> out;
    for (const auto& a : r.objects("partnerAttorneysByOrganization")) {
      std::string id(trimSpace(a.str("id")));
      if (!id.empty()) out.push_back(std::move(id));
    }
    return out;
  });
  if (!ids) return ownOnly();
  std::vector<std::string> out = std::move(ids.value());
  const std::string ownLower = toLowerASCII(own);
  // Ids are compared without regard to ASCII case, so an own id "AB1" is not added again when the
  // list holds "ab1". If it is missing, it goes at the end.
  const bool listed = std::any_of(
      out.begin(), out.end(), [&](const std::string& id) { return toLowerASCII(id) == ownLower; });
  if (!own.empty() && !listed) out.push_back(own);
  return out;
}

std::map<std::string, std::string> CallLogs::attorneyNames(const std::vector<std::string>& ids) {
  std::map<std::string, std::string> names;
  std::vector<std::string> unknown;
  MemoCache& cache = core_.cache();
  for (const std::string& raw : ids) {
    std::string id(trimSpace(raw));
    // Blank ids and repeats are skipped, whether already named or waiting to be asked for. The ids
    // " a1 ", "a1" and "" lead to one lookup of "a1".
    if (id.empty() || names.contains(id) ||
        std::find(unknown.begin(), unknown.end(), id) != unknown.end())
      continue;
    if (auto hit = cache.get(cachekey::attorneyName(id))) {
      // any_cast on a pointer gives null when the entry holds another type, and the id is then
      // asked for like one that was not cached. It matches only the exact type, so the set call
      // below must store a NamePtr.
      if (const NamePtr* name = std::any_cast<NamePtr>(&*hit)) {
        names.emplace(std::move(id), **name);
        continue;
      }
    }
    unknown.push_back(std::move(id));
  }
  if (unknown.empty()) return names;
  const Json vars = {{"ids", unknown}};
  auto data = core_.gqlAs("", kAttorneysByIds, &vars);
  // A failed request or an unreadable answer is not passed on: the names found in the cache are
  // still returned, and the log shows its other rows without a name.
  if (!data) return names;
  using Answered = std::vector<std::pair<std::string, std::string>>;
  auto answered = decodeRecord<Answered>(data.value(), "", true, false, [](auto& r) {
    Answered out;
    for (const auto& a : r.objects("partnerAttorneysByIds"))
      out.emplace_back(trimSpace(a.str("id")), trimSpace(a.str("displayName")));
    return out;
  });
  if (!answered) return names;
  for (auto& [id, name] : answered.value()) {
    if (id.empty()) continue;
    // The cache gets its own copy of the name, which has to be made before the next line moves the
    // string into the result.
    cache.set(cachekey::attorneyName(id), NamePtr(std::make_shared<const std::string>(name)),
              cachekey::kAttorneyNameTTL);
    names[id] = std::move(name);
  }
  return names;
}

const std::vector<ops::Operation>& callLogOperations() {
  // Holds pointers to the constants above, which live as long as the program. A query added to
  // this log has to be entered here too, or the list no longer covers it.
  static const std::vector<ops::Operation> operations = {
      {"myCallHistory", &kMyCallHistory},
      {"globalIncidentLog", &kGlobalIncidentLog},
      {"partnerAttorneysByOrganization", &kOrganisationAttorneys},
      {"partnerAttorneysByIds", &kAttorneysByIds},
  };
  return operations;
}

}  // namespace qrv
