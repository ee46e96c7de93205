/*
 * Serves the log of cancelled calls and the history of call-backs, and records a call-back's start
 * and end at the gateway. The reads go through cached pages, whose loaders decode the gateway's
 * answer and work out one outcome word from a call-back's own status and its dial status. Both
 * loaders cope with a gateway that lacks a newer field by sending an older query in the same
 * request. The two mutations drop the cached pages of both lists, so the next read shows the
 * change. Call-back history rows and the attorney's own missed calls are completed from call
 * contexts; the shared list carries its member details itself.
 */
#include "areas/callbacks.hpp"

#include <nlohmann/json.hpp>
#include <tuple>

#include "app/record.hpp"
#include "app/strings.hpp"

namespace qrv {

namespace {

using namespace std::chrono_literals;

constexpr const char* kNoSession = "session not initialized: call SetSession first";
constexpr std::string_view kCancelLog = "the cancelled-call log";
constexpr std::string_view kYourCallbackHistory = "your callback history";
constexpr std::int64_t kCancelCallsDefaultLimit = 100;
// A call-back asked for this recently, without a dial status yet, is taken as still dialling.
constexpr auto kRecentCallback = 15min;
// How long a gateway that refused the dial-status field is not asked for it again.
constexpr auto kDialStatusPause = 10min;

const std::string kSharedMissedCalls =
    "query($since:String, $limit:Int, $offset:Int){\n  commsSharedMissedCalls(since:$since, "
    "limit:$limit, offset:$offset){\n    callId caseId startedAt endedAt endReason\n    "
    "memberName memberEmail memberPhone incidentTypeId incidentTypeCode\n    rungAttorneys "
    "callbackCount\n    lastCallback { attorneyName status dialStatus createdAt }\n  }\n}";
const std::string kOwnMissedCalls =
    "query($attorneyId:ID!, $since:String, $limit:Int, $offset:Int){\n    "
    "commsMissedCallsForAttorney(attorneyId:$attorneyId, since:$since, limit:$limit, "
    "offset:$offset){\n      id callId status assignedAt acceptedAt releasedAt\n      call { id "
    "caseId startedAt }\n    }\n  }";
const std::string kRecordCallback =
    "mutation($input:CommsCreateCallbackInput!){\n  commsCreateCallback(input:$input){ id "
    "callbackCallId callbackCall { caseId } }\n}";
const std::string kFinalizeCallback =
    "mutation($input:CommsUpdateCallbackStatusInput!){\n  "
    "commsUpdateCallbackStatus(input:$input)\n}";
const std::string kCallbackHistoryHead =
    "query($attorneyId:ID!, $limit:Int, $offset:Int){\n    "
    "commsCallbacksByAttorney(attorneyId:$attorneyId, limit:$limit, offset:$offset){\n      id "
    "originalCallId callbackCallId status createdAt updatedAt recordingUrl";
const std::string kCallbackHistoryTail = "\n      callbackCall { caseId }\n    }\n  }";
// Built from the two pieces above, so it has to stay below them: constants in one source file are
// initialised in the order they are written. The variant with the extra field relies on the space
// before dialStatus to keep it apart from recordingUrl.
const std::string kCallbackHistory = kCallbackHistoryHead + kCallbackHistoryTail;
const std::string kCallbackHistoryWithDialStatus =
    kCallbackHistoryHead + " dialStatus" + kCallbackHistoryTail;

// Gives the time as a plain integer, so that it can be kept in dialStatusRefusedAt_ and compared
// by subtraction.
std::int64_t unixNanos(SystemTime t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// Digits at s[pos, pos+n) as a number, or -1.
int digitsAt(std::string_view s, std::size_t pos, std::size_t n) {
  // Checking the length first lets a caller probe any position of a short string and get -1. Signs
  // and spaces are refused too. The callers ask for at most 4 digits, so the int cannot overflow.
  if (pos + n > s.size()) return -1;
  int v = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

// A row with the case its call is already known to belong to.
template <class Row>
struct WithCase {
  Row row;
  std::string caseId;
};
using PendingCancel = WithCase<CancelCallRow>;
using PendingCallback = WithCase<CallHistoryRow>;

// A page's rows, each call's known case kept for later context reads, then completed from the
// call contexts by fill(row, context).
template <class Row, class Fill>
std::vector<Row> completedRows(CallContextArea& contexts, std::vector<WithCase<Row>>& pending,
                               Fill fill) {
  // Rows and callIds grow together, so position i means the same call in both. The id is copied
  // before the row is moved away, and each case is seeded before the first context read.
  std::vector<Row> rows;
  std::vector<std::string> callIds;
  rows.reserve(pending.size());
  for (auto& p : pending) {
    contexts.seedCallCase(p.row.callId, p.caseId);
    callIds.push_back(p.row.callId);
    rows.push_back(std::move(p.row));
  }
  // fill runs on the worker threads, several at once, so it may write only to the row it is given.
  // A row whose context cannot be read never reaches fill and keeps its gateway facts.
  readContexts(contexts, callIds,
               [&rows, &fill](std::size_t i, const CallContext& c) { fill(rows[i], c); });
  return rows;
}

}  // namespace

// Reads the first 19 characters at fixed positions, then an optional fraction, then a zone that
// must be present and must end the text. "2024-05-01T10:30:00.25+02:00" gives 08:30:00.25 UTC. A
// lower-case "t" or "z", a space in place of "T" or anything after the zone gives nullopt.
std::optional<SystemTime> parseRFC3339(std::string_view s) {
  using namespace std::chrono;
  const int y = digitsAt(s, 0, 4), mo = digitsAt(s, 5, 2), d = digitsAt(s, 8, 2),
            h = digitsAt(s, 11, 2), mi = digitsAt(s, 14, 2), sec = digitsAt(s, 17, 2);
  // The digit checks have to come first: a valid seconds field proves that the text has at least
  // 19 characters, so the separators can then be read by index.
  if (y < 0 || mo < 0 || d < 0 || h < 0 || mi < 0 || sec < 0 || s[4] != '-' || s[7] != '-' ||
      s[10] != 'T' || s[13] != ':' || s[16] != ':')
    return std::nullopt;
  // A leap second written as 60 is refused as well.
  if (h > 23 || mi > 59 || sec > 59) return std::nullopt;
  const year_month_day date{year(y), month(static_cast<unsigned>(mo)),
                            day(static_cast<unsigned>(d))};
  // Catches days that the month does not have, such as February 30, or February 29 outside a leap
  // year.
  if (!date.ok()) return std::nullopt;
  std::size_t i = 19;
  nanoseconds fraction{0};
  if (i < s.size() && s[i] == '.') {
    const std::size_t start = ++i;
    std::int64_t ns = 0;
    int kept = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
      if (kept == 9) continue;  // finer than a nanosecond: ignored
      ns = ns * 10 + (s[i] - '0');
      ++kept;
    }
    // A point with no digit after it is not a valid fraction.
    if (i == start) return std::nullopt;
    // Pads the digits to nanoseconds: ".25" arrives as 25 with 2 digits kept, and seven more
    // factors of ten make it 250000000.
    for (; kept < 9; ++kept) ns *= 10;
    fraction = nanoseconds(ns);
  }
  if (i >= s.size()) return std::nullopt;
  minutes offset{0};
  if (s[i] == 'Z') {
    ++i;
  } else if (s[i] == '+' || s[i] == '-') {
    const int oh = digitsAt(s, i + 1, 2), om = digitsAt(s, i + 4, 2);
    // om is valid only if the text reaches past the minutes, so s[i + 3] can be read once both
    // numbers have passed.
    if (oh < 0 || om < 0 || s[i + 3] != ':' || oh > 23 || om > 59) return std::nullopt;
    offset = hours(oh) + minutes(om);
    if (s[i] == '-') offset = -offset;
    // Steps over the sign, two digits, the colon and two digits, so that the next check can tell
    // whether anything follows.
    i += 6;
  } else {
    return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  // The offset is subtracted because local time is ahead of UTC when it is positive: 10:30 at
  // +02:00 is 08:30 UTC.
  const auto t = sys_days(date) + hours(h) + minutes(mi) + seconds(sec) + fraction - offset;
  return time_point_cast<system_clock::duration>(t);
}

// The dial status decides when it is one of the known words, and only otherwise does the
// call-back's own status count. Status "in_progress" with dial status "no-answer" gives
// "no_answer". Case and outer spaces are ignored. Whatever neither list knows, including two
// blanks and the status "completed", comes out as "ended".
std::string callbackOutcome(std::string_view status, std::string_view dialStatus) {
  const std::string dial = toLowerASCII(trimSpace(dialStatus));
  if (dial == "busy") return "busy";
  if (dial == "failed") return "failed";
  if (dial == "answered" || dial == "completed" || dial == "in-progress") return "answered";
  if (dial == "canceled" || dial == "no-answer") return "no_answer";
  const std::string own = toLowerASCII(trimSpace(status));
  if (own == "failed") return "failed";
  if (own == "in_progress") return "in_progress";
  return "ended";
}

std::string recentCallbackOutcome(std::string_view status, std::string_view dialStatus,
                                  std::string_view createdAt, SystemTime now) {
  std::string outcome = callbackOutcome(status, dialStatus);
  // Only "ended" is looked at again, because it is also the answer for a call-back about which
  // nothing certain is known.
  if (outcome != "ended") return outcome;
  const std::string own = toLowerASCII(trimSpace(status));
  // A blank status and these three words do not say that the call-back is over. Any other, such as
  // "completed", is final, and "ended" stands however recent it is.
  if (!own.empty() && own != "dialing" && own != "connected" && own != "requested") return outcome;
  const auto created = parseRFC3339(createdAt);
  // With status "dialing", a call-back made 14 minutes ago is "in_progress" and one made exactly
  // 15 minutes ago is "ended". A creation time slightly ahead of this clock counts as recent, and
  // one that cannot be parsed leaves "ended".
  if (created && now - *created < kRecentCallback) return "in_progress";
  return outcome;
}

Result<std::vector<CancelCallRow>> Callbacks::MyCancelCallHistory(const std::string& since,
                                                                  std::int64_t limit,
                                                                  std::int64_t offset) {
  const std::string attorney = core_.session().attorneyID;
  if (attorney.empty()) return Error{kNoSession};
  // A limit of 0 or less means 100 rows and a negative offset means the start. This happens before
  // the key is built, so equal pages share one cache entry, and only values above the maximum can
  // still be refused.
  if (limit <= 0) limit = kCancelCallsDefaultLimit;
  if (offset < 0) offset = 0;
  if (auto bad = pageBoundsProblem(limit, offset)) return *bad;
  auto page = cachedCall<std::vector<CancelCallRow>>(
      &core_.cache(), cachekey::cancelCalls(attorney, since, limit, offset),
      cachekey::kCancelCallsTTL, [&] { return loadCancelCalls(attorney, since, limit, offset); });
  if (!page) return page.error();
  return *page.value();
}

void Callbacks::RefreshCancelCalls() { core_.cache().invalidate(cachekey::kCancelCalls); }

Result<std::vector<CancelCallRow>> Callbacks::loadCancelCalls(const std::string& attorneyId,
                                                              const std::string& since,
                                                              std::int64_t limit,
                                                              std::int64_t offset) {
  Json vars = {{"limit", limit}, {"offset", offset}};
  // The filter is left out of the request when empty, which the query permits because $since is
  // optional.
  if (!since.empty()) vars["since"] = since;
  auto data = core_.gqlAs(kCancelLog, kSharedMissedCalls, &vars);
  if (!data) {
    // A gateway without the shared list: the attorney's own missed calls stand in for it.
    if (isUnknownFieldError(data.error(), "commsSharedMissedCalls"))
      return loadOwnMissedCalls(attorneyId, since, limit, offset);
    return data.error();
  }
  // Taken once, so that all rows of the page are judged against the same moment.
  const SystemTime now = now_();
  auto pending =
      decodeRecord<std::vector<PendingCancel>>(data.value(), kCancelLog, true, false, [&](auto& r) {
        std::vector<PendingCancel> out;
        for (const auto& m : r.objects("commsSharedMissedCalls")) {
          PendingCancel p;
          CancelCallRow& row = p.row;
          row.assignmentId = row.callId = m.str("callId");
          // Stored in the row directly, since no context read will fill it in later, and in the
          // pending entry for the seeding below.
          row.caseId = p.caseId = m.str("caseId");
          row.status = m.str("endReason");
          row.startedAt = m.str("startedAt");
          row.releasedAt = m.str("endedAt");
          // A name such as "Ana Maria Cruz" becomes "Ana" and "Maria Cruz".
          std::tie(row.memberFirstName, row.memberLastName) = splitDisplayName(m.str("memberName"));
          row.memberEmail = m.str("memberEmail");
          row.memberPhone = m.str("memberPhone");
          row.incidentTypeId = m.str("incidentTypeId");
          row.incidentTypeCode = m.str("incidentTypeCode");
          row.shared = true;
          row.rungAttorneys = m.integer("rungAttorneys");
          row.callbackCount = m.integer("callbackCount");
          // Without a last call-back, the three call-back fields keep their initial values.
          if (const RecordReader last = m.object("lastCallback"); last.present()) {
            row.callbackStatus = recentCallbackOutcome(last.str("status"), last.str("dialStatus"),
                                                       last.str("createdAt"), now);
            row.callbackBy = last.str("attorneyName");
            row.callbackAt = last.str("createdAt");
          }
          out.push_back(std::move(p));
        }
        return out;
      });
  if (!pending) return pending.error();
  std::vector<CancelCallRow> rows;
  rows.reserve(pending.value().size());
  for (auto& p : pending.value()) {
    // These rows need no context now, but the case is still handed over for a later read of the
    // same call.
    contexts_.seedCallCase(p.row.callId, p.caseId);
    rows.push_back(std::move(p.row));
  }
  // The shared list names the member itself: its rows need no call context.
  return rows;
}

Result<std::vector<CancelCallRow>> Callbacks::loadOwnMissedCalls(const std::string& attorneyId,
                                                                 const std::string& since,
                                                                 std::int64_t limit,
                                                                 std::int64_t offset) {
  const Json vars = {
      {"attorneyId", attorneyId}, {"since", since}, {"limit", limit}, {"offset", offset}};
  auto data = core_.gqlAs(kCancelLog, kOwnMissedCalls, &vars);
  if (!data) return data.error();
  // This list gives only the assignment and a few facts of its call. The member and incident
  // fields come from the contexts, while the sharing and call-back fields are not set on this
  // path.
  auto pending =
      decodeRecord<std::vector<PendingCancel>>(data.value(), kCancelLog, true, false, [](auto& r) {
        std::vector<PendingCancel> out;
        for (const auto& a : r.objects("commsMissedCallsForAttorney")) {
          // Read for their shape only: a member of the wrong type fails the page.
          (void)a.str("assignedAt");
          (void)a.str("acceptedAt");
          const RecordReader call = a.object("call");
          (void)call.str("id");
          PendingCancel p;
          p.row.assignmentId = a.str("id");
          p.row.callId = a.str("callId");
          p.row.status = a.str("status");
          p.row.startedAt = call.str("startedAt");
          p.row.releasedAt = a.str("releasedAt");
          p.caseId = call.str("caseId");
          out.push_back(std::move(p));
        }
        return out;
      });
  if (!pending) return pending.error();
  return completedRows(contexts_, pending.value(), [](CancelCallRow& row, const CallContext& c) {
    row.caseId = c.caseId;
    row.memberFirstName = c.memberFirstName;
    row.memberLastName = c.memberLastName;
    row.memberEmail = c.memberEmail;
    row.memberPhone = c.memberPhone;
    row.incidentTypeId = c.incidentTypeId;
    row.incidentTypeCode = c.incidentTypeCode;
  });
}

Result<CallbackRef> Callbacks::RecordCallback(const std::string& originalCallId) {
  // Both ids are checked before anything is sent, so a blank call id or a missing session leaves
  // no record at the gateway.
  const std::string original(trimSpace(originalCallId));
  if (original.empty()) return Error{"originalCallID is required"};
  const std::string attorney = core_.session().attorneyID;
  if (attorney.empty()) return Error{kNoSession};
  const Json vars = {
      {"input",
       {{"originalCallId", original}, {"attorneyId", attorney}, {"status", "in_progress"}}}};
  // A mutation: the transport never sends it a second time once it may have arrived, so one
  // call here places at most one call-back.
  auto data = core_.gqlAs("", kRecordCallback, &vars);
  if (!data) {
    // An answer, not a failure: the page tells the attorney this member can't be called back.
    if (data.error().code == "MEMBER_BLOCKED") return CallbackRef{{}, {}, {}, true};
    return data.error();
  }
  // Done before the answer is decoded: the gateway has accepted the call-back by now, so the
  // cached pages are out of date even if the answer turns out to be unreadable.
  dropCallbackPages();
  auto ref = decodeRecord<CallbackRef>(data.value(), "", false, false, [](auto& r) {
    CallbackRef out;
    const RecordReader created = r.object("commsCreateCallback");
    // An answer without the created record is returned as a success with empty ids, so a caller
    // has to check the id before using it.
    if (!created.present()) return out;
    out.id = created.str("id");
    out.callbackCallId = trimSpace(created.str("callbackCallId"));
    out.caseId = trimSpace(created.object("callbackCall").str("caseId"));
    return out;
  });
  if (!ref) return ref.error();
  // Both ids are needed to link a call to its case, and an answer lacking either one is still
  // returned to the caller.
  if (!ref.value().callbackCallId.empty() && !ref.value().caseId.empty())
    contexts_.seedCallCase(ref.value().callbackCallId, ref.value().caseId);
  return ref;
}

// Writes the final status, "failed" or "completed", which callbackOutcome later reads as "failed"
// or "ended" when no dial status decides. The cached pages are dropped only after the gateway has
// accepted the update; on an error they stay as they were.
Result<void> Callbacks::FinalizeCallback(const std::string& callbackId, const std::string& callSid,
                                         bool failed) {
  const std::string id(trimSpace(callbackId));
  if (id.empty()) return Error{"callbackID is required"};
  Json input = {{"id", id}, {"status", failed ? "failed" : "completed"}};
  // A call may fail before it is given a sid, so a blank one is left out of the input and not sent
  // as an empty string.
  if (const std::string sid(trimSpace(callSid)); !sid.empty()) input["twilioCallSid"] = sid;
  const Json vars = {{"input", std::move(input)}};
  auto sent = core_.gqlAs("", kFinalizeCallback, &vars, false);
  if (!sent) return sent.error();
  dropCallbackPages();
  return {};
}

Result<std::vector<CallHistoryRow>> Callbacks::MyCallbackHistory(const std::string& since,
                                                                 std::int64_t limit,
                                                                 std::int64_t offset) {
  // There is no default here: a limit of 0 is passed on as it is, and negative values are refused.
  if (auto bad = pageBoundsProblem(limit, offset)) return *bad;
  // The gateway's list takes no time filter: `since` only tells cached pages apart.
  const std::string attorney = core_.session().attorneyID;
  auto page = cachedCall<std::vector<CallHistoryRow>>(
      &core_.cache(), cachekey::callbackHistory(since, limit, offset),
      cachekey::kCallbackHistoryTTL, [&] { return loadCallbackHistory(attorney, limit, offset); });
  if (!page) return page.error();
  return *page.value();
}

void Callbacks::RefreshCallbackHistory() { core_.cache().invalidate(cachekey::kCallbackHistory); }

// Both families have to go, because the cancelled-call log also shows the number of call-backs and
// how the last one went.
void Callbacks::dropCallbackPages() {
  core_.cache().invalidate(cachekey::kCallbackHistory);
  core_.cache().invalidate(cachekey::kCancelCalls);
}

Result<std::vector<CallHistoryRow>> Callbacks::loadCallbackHistory(const std::string& attorneyId,
                                                                   std::int64_t limit,
                                                                   std::int64_t offset) {
  // Holds the time of the last refusal in nanoseconds, with 0 meaning that there was none. After a
  // refusal at 12:00 the short query is used until 12:10, and then the field is asked for again,
  // so an upgraded gateway is noticed without a restart.
  const std::int64_t refusedAt = dialStatusRefusedAt_.load();
  const bool withDialStatus =
      refusedAt == 0 ||
      unixNanos(now_()) - refusedAt >=
          std::chrono::duration_cast<std::chrono::nanoseconds>(kDialStatusPause).count();
  const Json vars = {{"attorneyId", attorneyId}, {"limit", limit}, {"offset", offset}};
  auto data =
      core_.gqlAs(kYourCallbackHistory,
                  withDialStatus ? kCallbackHistoryWithDialStatus : kCallbackHistory, &vars);
  // Only a refusal of this one field, and only when it was asked for, starts the pause. The second
  // request reuses the same variables, so the caller still gets the page, and its error, if any,
  // is the one returned.
  if (!data && withDialStatus && isUnknownFieldError(data.error(), "dialStatus")) {
    // A gateway that does not know the field yet: ask without it, and not again for a while.
    dialStatusRefusedAt_.store(unixNanos(now_()));
    data = core_.gqlAs(kYourCallbackHistory, kCallbackHistory, &vars);
  }
  if (!data) return data.error();
  auto pending = decodeRecord<std::vector<PendingCallback>>(
      data.value(), kYourCallbackHistory, true, false, [](auto& r) {
        std::vector<PendingCallback> out;
        for (const auto& c : r.objects("commsCallbacksByAttorney")) {
          PendingCallback p;
          CallHistoryRow& row = p.row;
          const std::string callbackCall(trimSpace(c.str("callbackCallId")));
          // The row stands for the call-back's own call when there is one, otherwise for the call
          // that was missed. The context is looked up under this id.
          row.callId = callbackCall.empty() ? c.str("originalCallId") : callbackCall;
          row.assignmentId = c.str("id");
          row.status = callbackOutcome(c.str("status"), c.str("dialStatus"));
          const std::string created = c.str("createdAt"), updated = c.str("updatedAt");
          row.startedAt = created;
          // An update time equal to the creation time says nothing about an end, so endedAt stays
          // empty.
          if (!updated.empty() && updated != created) row.endedAt = updated;
          // The query gives only an address for the recording, so the entry borrows the
          // call-back's id and creation time, has no storage key and gives its length as 0.
          // assignmentId has to be set before this point.
          if (const std::string url = c.str("recordingUrl"); !trimSpace(url).empty())
            row.recordings =
                std::vector{CallHistoryRecording{row.assignmentId, url, "", "mp3", 0, created}};
          p.caseId = trimSpace(c.object("callbackCall").str("caseId"));
          out.push_back(std::move(p));
        }
        return out;
      });
  if (!pending) return pending.error();
  // The context's phone number is not copied for this list, unlike for the missed calls above.
  return completedRows(contexts_, pending.value(), [](CallHistoryRow& row, const CallContext& c) {
    row.caseId = c.caseId;
    row.memberFirstName = c.memberFirstName;
    row.memberLastName = c.memberLastName;
    row.memberEmail = c.memberEmail;
    row.city = c.city;
    row.state = c.state;
    row.incidentTypeId = c.incidentTypeId;
    row.incidentTypeCode = c.incidentTypeCode;
  });
}

const std::vector<ops::Operation>& callbackOperations() {
  // Both forms of the history query are listed, since either may be sent depending on what the
  // gateway accepts. The entries point to the constants above, which outlive the list's users.
  static const std::vector<ops::Operation> operations = {
      {"recordCallback", &kRecordCallback},
      {"finalizeCallback", &kFinalizeCallback},
      {"sharedMissedCalls", &kSharedMissedCalls},
      {"ownMissedCallsForCancelLog", &kOwnMissedCalls},
      {"callbackHistoryWithDialStatus", &kCallbackHistoryWithDialStatus},
      {"callbackHistory", &kCallbackHistory},
  };
  return operations;
}

}  // namespace qrv
