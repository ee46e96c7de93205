// Cancelled calls, calling members back, and the call-back history.
#include <gtest/gtest.h>

#include <atomic>

#include "bind/records.hpp"
#include "support/log_fixture.hpp"

namespace qrv {
namespace {

using namespace test;
using namespace std::chrono_literals;
using ojson = nlohmann::ordered_json;

// 2025-06-01T12:00:00Z
constexpr std::int64_t kNoon = 1748779200LL * 1000000000LL;

// Tests here reach two Callbacks objects: the application's own, through call() and
// areas().callbacks, and `clocked`, whose idea of the present is clockNanos. Both work on the one
// application, so a page kept in its cache or a handler set on the fake gateway concerns both.
class CallbacksTest : public LogTest {
 protected:
  // The connection mode is passed through so that a derived fixture can ask for kept connections
  // while plain tests close each one.
  CallbacksTest(FakeServer::Connections mode = FakeServer::Connections::CloseEach)
      : LogTest(mode) {}

  // An instance on the same application whose clock the test moves.
  std::atomic<std::int64_t> clockNanos{kNoon};
  // The lambda reads clockNanos on each call, so a test moves time by adding to the atomic.
  // clockNanos is declared above this member and is therefore initialised first. The explicit cast
  // is needed because the system clock's tick may be coarser than a nanosecond.
  Callbacks clocked{*app, areas().callContext, [this] {
                      return SystemTime(std::chrono::duration_cast<SystemTime::duration>(
                          std::chrono::nanoseconds(clockNanos.load())));
                    }};

  // Plants one entry under each of three key prefixes, so that pagesKept() can tell afterwards
  // which of them an operation dropped. The value 1 has no meaning, as kept() looks just at
  // presence, and the 60 seconds are there to outlast the test.
  void keepPages() {
    for (const char* key : {"callbackHistory:s:1:0", "cancelCalls:x:s:1:0", "myCalls:x:s:1:0"})
      app->cache().set(key, 1, std::chrono::seconds(60));
  }
  bool kept(const char* key) { return app->cache().get(key).has_value(); }
  // The order is call-back history, cancelled calls, own calls. {false, false, true} therefore
  // means that the first two were dropped and the own calls survived.
  std::vector<bool> pagesKept() {
    return {kept("callbackHistory:s:1:0"), kept("cancelCalls:x:s:1:0"), kept("myCalls:x:s:1:0")};
  }
};

TEST(CallbacksOutcome, DialStatusFirstThenTheCallbacksOwnStatus) {
  struct Case {
    const char* status;
    const char* dial;
    const char* want;
  };
  // A final dial status decides the outcome, so "in_progress" with "busy" is busy. "ringing" is
  // not final and leaves the callback's own "in_progress" standing. Case and outer spaces do not
  // matter: " COMPLETED " still gives answered. A callback that is merely "completed", with no
  // dial status, is ended and not answered, since nothing says that the member picked up.
  const Case cases[] = {
      {"completed", " COMPLETED ", "answered"},
      {"", "answered", "answered"},
      {"", "In-Progress", "answered"},
      {"in_progress", "busy", "busy"},
      {"completed", "failed", "failed"},
      {"", "canceled", "no_answer"},
      {"", "no-answer", "no_answer"},
      {" FAILED ", "", "failed"},
      {"in_progress", "ringing", "in_progress"},
      {"requested", "", "ended"},
      {"completed", "", "ended"},
      {"", "", "ended"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(callbackOutcome(c.status, c.dial), c.want) << c.status << "/" << c.dial;

  // A call-back only just asked for still counts as dialling.
  const SystemTime noon{
      std::chrono::duration_cast<SystemTime::duration>(std::chrono::nanoseconds(kNoon))};
  struct Recent {
    const char* status;
    const char* dial;
    const char* created;
    const char* want;
  };
  // Ages are counted back from noon. 13:50+02:00 is 11:50Z, ten minutes old, and 11:45:00.5Z is 14
  // minutes 59.5 seconds old; both still count as dialling, while 20 minutes is too old. Being
  // recent does not override a dial status or a "completed" status, and a creation time that is
  // empty or cannot be read counts as not recent.
  const Recent recent[] = {
      {"requested", "", "2025-06-01T11:55:00Z", "in_progress"},
      {"Dialing", "", "2025-06-01T13:50:00+02:00", "in_progress"},
      {"", "", "2025-06-01T11:45:00.5Z", "in_progress"},
      {"connected", "", "2025-06-01T11:40:00Z", "ended"},
      {"requested", "no-answer", "2025-06-01T11:59:00Z", "no_answer"},
      {"completed", "", "2025-06-01T11:59:00Z", "ended"},
      {"requested", "", "yesterday", "ended"},
      {"requested", "", "", "ended"},
  };
  for (const Recent& r : recent)
    EXPECT_EQ(recentCallbackOutcome(r.status, r.dial, r.created, noon), r.want) << r.created;
}

TEST(CallbacksOutcome, TimesAreReadAsRFC3339) {
  // Builds the expected instant from Unix seconds plus nanoseconds, cast to the system clock's own
  // tick so that the comparisons also hold where that tick is coarser than a nanosecond.
  const auto at = [](std::int64_t unixSeconds, std::int64_t nanos = 0) {
    return SystemTime(std::chrono::duration_cast<SystemTime::duration>(
        std::chrono::seconds(unixSeconds) + std::chrono::nanoseconds(nanos)));
  };
  EXPECT_EQ(parseRFC3339("2025-06-01T12:00:00Z"), at(1748779200));
  // The offset is taken off the local time: 14:30 less 2:30 is 12:00Z. On the next line a negative
  // offset is added back, 07:00 plus 5:00, which gives the same instant.
  EXPECT_EQ(parseRFC3339("2025-06-01T14:30:00+02:30"), at(1748779200));
  EXPECT_EQ(parseRFC3339("2025-06-01T07:00:00-05:00"), at(1748779200));
  // Twelve fractional digits are accepted although a nanosecond has nine; the last three, 123, do
  // not show in the result.
  EXPECT_EQ(parseRFC3339("2025-06-01T12:00:00.123456789123Z"), at(1748779200, 123456789));
  // A leap day in a leap year is a real date. The list below holds its counterpart, 29 February
  // 2025, which must be refused.
  EXPECT_EQ(parseRFC3339("2024-02-29T00:00:00Z"), at(1709164800));
  // Each entry breaks one thing: no time, a space for the T, no zone, a day that does not exist,
  // hour 24, a point without digits, an offset without its colon, a trailing space, a one-digit
  // month. The parser is stricter than RFC 3339 itself, which allows a lower-case z and a second
  // of 60 for leap seconds.
  for (const char* bad :
       {"", "2025-06-01", "2025-06-01 12:00:00Z", "2025-06-01T12:00:00", "2025-06-01T12:00:00z",
        "2025-02-29T12:00:00Z", "2025-06-01T24:00:00Z", "2025-06-01T12:00:60Z",
        "2025-06-01T12:00:00.Z", "2025-06-01T12:00:00+0200", "2025-06-01T12:00:00Z ",
        "2025-6-01T12:00:00Z"})
    EXPECT_FALSE(parseRFC3339(bad)) << bad;
}

TEST_F(CallbacksTest, SharedCancelledCallsAreShownAsTheGatewayGivesThem) {
  // Gives a complete row as the gateway would send it. `more` replaces whole top-level keys, so
  // each case below states just what differs from this one.
  auto missed = [](const std::string& id, json more) {
    json m = {{"callId", id},
              {"caseId", nullptr},
              {"startedAt", "2025-06-01T10:00:00Z"},
              {"endedAt", "2025-06-01T10:00:30Z"},
              {"endReason", "timeout"},
              {"memberName", "  Ana   Maria Ruiz "},
              {"memberEmail", "ana@example.com"},
              {"memberPhone", "+15550001"},
              {"incidentTypeId", "it-1"},
              {"incidentTypeCode", "traffic_stop"},
              {"rungAttorneys", 3},
              {"callbackCount", 1},
              {"lastCallback", nullptr}};
    m.update(more);
    return m;
  };
  // `dial` is a json value and not a string because the gateway may send null there, which must
  // read as no dial status.
  auto callback = [](const char* status, json dial, const char* created) {
    return json{{"attorneyName", "Bob Lee"},
                {"status", status},
                {"dialStatus", dial},
                {"createdAt", created}};
  };
  // The clock stands at noon, so s-1 was called back 5 minutes ago, s-2 20 minutes ago and s-3 one
  // minute ago with a known dial result. s-4 has a count but no last call-back, and s-5 has null
  // where text is expected.
  answer(
      "commsSharedMissedCalls(",
      {{"commsSharedMissedCalls",
        {missed("s-1", {{"caseId", "case-9"},
                        {"lastCallback", callback("requested", nullptr, "2025-06-01T11:55:00Z")}}),
         missed("s-2", {{"lastCallback", callback("requested", nullptr, "2025-06-01T11:40:00Z")}}),
         missed("s-3",
                {{"lastCallback", callback("requested", "no-answer", "2025-06-01T11:59:00Z")}}),
         missed("s-4", {{"callbackCount", 2}}),
         missed("s-5", {{"memberName", nullptr}, {"endReason", nullptr}})}}});

  // The instance with the fixed clock is needed because the call-back status depends on age.
  // Against the real time s-1 would be long past the limit and come out as ended.
  auto page = clocked.MyCancelCallHistory("", 0, 0);
  ASSERT_TRUE(page.ok()) << page.error().text;
  const auto& rows = page.value();
  ASSERT_EQ(rows.size(), 5u);
  // Comparing the dumped text checks the key order as well as the values. The shared list has no
  // assignment id, so the call id fills both fields; endReason becomes status and endedAt becomes
  // releasedAt. Runs of spaces in the name collapse, then it splits at the first space: "Ana" and
  // "Maria Ruiz".
  EXPECT_EQ(
      bind::toJson(rows[0]).dump(),
      R"({"assignmentId":"s-1","callId":"s-1","caseId":"case-9","status":"timeout","startedAt":"2025-06-01T10:00:00Z","releasedAt":"2025-06-01T10:00:30Z","memberFirstName":"Ana","memberLastName":"Maria Ruiz","memberEmail":"ana@example.com","memberPhone":"+15550001","incidentTypeId":"it-1","incidentTypeCode":"traffic_stop","shared":true,"rungAttorneys":3,"callbackCount":1,"callbackStatus":"in_progress","callbackBy":"Bob Lee","callbackAt":"2025-06-01T11:55:00Z"})");
  EXPECT_EQ(rows[1].callbackStatus, "ended");
  // s-3 is a minute old, yet its "no-answer" settles it. Recency matters while the dial status is
  // still open.
  EXPECT_EQ(rows[2].callbackStatus, "no_answer");
  // The count is passed on as given, even when there is no last call-back to describe.
  EXPECT_EQ(rows[3].callbackCount, 2);
  // The joined text is empty just when all three fields are, so one check covers them. The next
  // line does the same for values that came as null.
  EXPECT_EQ(rows[3].callbackStatus + rows[3].callbackBy + rows[3].callbackAt, "");
  EXPECT_EQ(rows[4].caseId + rows[4].memberFirstName + rows[4].memberLastName + rows[4].status, "");

  // The shared list names its members: no context is read, a named case is remembered.
  EXPECT_EQ(contextReads() + contextLoads(), 0u);
  EXPECT_TRUE(app->cache().get("callCase:s-1"));
  // A limit of 0 asks for 100; an empty `since` is left out.
  EXPECT_EQ(varsOf("commsSharedMissedCalls("), (json{{"limit", 100}, {"offset", 0}}));
  // The key carries the attorney, `since`, limit and offset. The empty `since` leaves two colons
  // in a row, and the limit is stored as the 100 really asked for, not the 0 passed in.
  EXPECT_TRUE(app->cache().get("cancelCalls:" + kAttorneyID + "::100:0"));
  // Other arguments make another key, so this call goes to the gateway instead of being answered
  // by the page kept above.
  ASSERT_TRUE(clocked.MyCancelCallHistory("2025-01-01T00:00:00Z", 10, 0).ok());
  EXPECT_EQ(varsOf("commsSharedMissedCalls("),
            (json{{"since", "2025-01-01T00:00:00Z"}, {"limit", 10}, {"offset", 0}}));
}

TEST_F(CallbacksTest, AGatewayWithoutTheSharedListGivesTheOwnMissedCalls) {
  // A validation error that names the list itself means that this gateway does not know it, which
  // is the one case here that leads to the attorney's own list.
  gw.on("commsSharedMissedCalls(", [](const json&, const FakeRequest&) {
    return FakeReply::json(
        gqlError("Cannot query field \"commsSharedMissedCalls\" on type \"Query\".",
                 "GRAPHQL_VALIDATION_FAILED"));
  });
  // The two rows differ in where the case comes from. m-1 has a null caseId, so its context must
  // be read; m-2 names case-7 in the list.
  answer(
      "commsMissedCallsForAttorney(",
      {{"commsMissedCallsForAttorney",
        {{{"id", "as-1"},
          {"callId", "m-1"},
          {"status", "MISSED"},
          {"assignedAt", "2025-06-01T10:00:00Z"},
          {"acceptedAt", nullptr},
          {"releasedAt", "2025-06-01T10:00:30Z"},
          {"call", {{"id", "m-1"}, {"caseId", nullptr}, {"startedAt", "2025-06-01T09:59:58Z"}}}},
         {{"id", "as-2"}, {"callId", "m-2"}, {"call", {{"id", "m-2"}, {"caseId", "case-7"}}}}}}});
  auto out = call("MyCancelCallHistory", R"(["", 0, 0])");
  ASSERT_TRUE(out.ok()) << out.text;
  const ojson rows = ojson::parse(out.text);
  ASSERT_EQ(rows.size(), 2u);
  // startedAt is the call's 09:59:58, not the assignment's 10:00:00. The case and the member come
  // from the context read for m-1. The own list says nothing of call-backs, so those fields stay
  // zero or empty and `shared` is false.
  EXPECT_EQ(
      rows[0].dump(),
      R"({"assignmentId":"as-1","callId":"m-1","caseId":"case-m-1","status":"MISSED","startedAt":"2025-06-01T09:59:58Z","releasedAt":"2025-06-01T10:00:30Z","memberFirstName":"Member","memberLastName":"case-m-1 Smith","memberEmail":"case-m-1@example.com","memberPhone":"+15550001","incidentTypeId":"it-1","incidentTypeCode":"traffic_stop","shared":false,"rungAttorneys":0,"callbackCount":0,"callbackStatus":"","callbackBy":"","callbackAt":""})");
  EXPECT_EQ(rows[1]["caseId"], "case-7");
  EXPECT_EQ(contextReads(), 1u);  // m-2's case was named by the list
  // Unlike the shared list, this query is sent `since` even when it is empty. The limit of 0 has
  // again become 100.
  EXPECT_EQ(varsOf("commsMissedCallsForAttorney("),
            (json{{"attorneyId", kAttorneyID}, {"since", ""}, {"limit", 100}, {"offset", 0}}));

  // Any other failure of the shared list is the page's, without trying the own list.
  for (const std::string& failure :
       {gqlError("Cannot query field \"lastCallback\" on type \"SharedMissedCall\".",
                 "GRAPHQL_VALIDATION_FAILED"),
        std::string("{}")}) {
    // The first half of the test asked with the same arguments. A page kept from then could answer
    // this call, and the failing handler would not be reached.
    app->cache().invalidate("");
    // The first failure has the same code as the one that leads to the fallback but names a field
    // inside the list, so the code alone must not decide. The second is a plain HTTP 500.
    gw.on("commsSharedMissedCalls(", [failure](const json&, const FakeRequest&) {
      return FakeReply::json(failure, failure == "{}" ? 500 : 200);
    });
    auto r = areas().callbacks.MyCancelCallHistory("", 0, 0);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().text.find("the cancelled-call log"), std::string::npos) << r.error().text;
  }
  // The one request is from the first half of the test; neither failure added another.
  EXPECT_EQ(sent("commsMissedCallsForAttorney("), 1u);
}

TEST_F(CallbacksTest, RecordingACallbackDropsTheStaleLogsUnlessTheMemberIsBlocked) {
  answer("commsCreateCallback(", {{"commsCreateCallback",
                                   {{"id", "cb-1"},
                                    {"callbackCallId", " cc-1 "},
                                    {"callbackCall", {{"caseId", " case-5 "}}}}}});
  keepPages();
  auto out = call("RecordCallback", R"([" m-1 "])");
  ASSERT_TRUE(out.ok()) << out.text;
  EXPECT_EQ(out.text, R"({"id":"cb-1","callbackCallId":"cc-1","caseId":"case-5","blocked":false})");
  // The call id is sent without its outer spaces, the attorney comes from the session, and a new
  // call-back starts as "in_progress".
  EXPECT_EQ(
      varsOf("commsCreateCallback("),
      (json{
          {"input",
           {{"originalCallId", "m-1"}, {"attorneyId", kAttorneyID}, {"status", "in_progress"}}}}));
  // The history and the cancelled calls both show call-backs, so a new one makes them stale. The
  // own calls are left alone.
  EXPECT_EQ(pagesKept(), (std::vector<bool>{false, false, true}));
  // The call placed for it is already known to belong to the case.
  ASSERT_TRUE(areas().callContext.GetCallContext("cc-1").ok());
  // Recording stored case-5 for cc-1, so the lookup above is answered without a context read.
  EXPECT_EQ(contextReads(), 0u);

  // A blocked member is an answer, not a failure, whatever the gateway's wording.
  for (const char* message : {"This member is blocked from service.", "MEMBER_BLOCKED"}) {
    // The pages are planted anew on each round, because the successful recording above dropped two
    // of them.
    keepPages();
    // Both rounds send the same padded code with a different message. The outcome must hang on the
    // code, with its spaces ignored, and not on the wording.
    gw.on("commsCreateCallback(", [message](const json&, const FakeRequest&) {
      return FakeReply::json(gqlError(message, " MEMBER_BLOCKED "));
    });
    auto blocked = call("RecordCallback", R"(["m-2"])");
    EXPECT_EQ(blocked.status, bind::CallOutcome::Status::Ok);
    EXPECT_EQ(blocked.text, R"({"id":"","callbackCallId":"","caseId":"","blocked":true})");
    // No call-back was created, so the kept pages are still right and stay.
    EXPECT_EQ(pagesKept(), (std::vector<bool>{true, true, true}));
  }

  // Any other refusal, here NOT_FOUND, remains a failure and leaves the kept pages in place.
  gw.on("commsCreateCallback(", [](const json&, const FakeRequest&) {
    return FakeReply::json(gqlError("Call not found", "NOT_FOUND"));
  });
  EXPECT_EQ(call("RecordCallback", R"(["m-3"])").status, bind::CallOutcome::Status::Failed);
  EXPECT_EQ(pagesKept(), (std::vector<bool>{true, true, true}));

  // A null answer without an error still counts as success: the ids are empty and `blocked` is
  // false, so the caller can tell it from a blocked member.
  answer("commsCreateCallback(", {{"commsCreateCallback", nullptr}});
  EXPECT_EQ(call("RecordCallback", R"(["m-4"])").text,
            R"({"id":"","callbackCallId":"","caseId":"","blocked":false})");

  // A blank id and a missing session are both refused before anything is sent. The count taken
  // here is compared at the end to prove it.
  const std::size_t before = sent("commsCreateCallback(");
  EXPECT_EQ(call("RecordCallback", R"([" "])").text, "originalCallID is required");
  app->Logout();
  EXPECT_EQ(call("RecordCallback", R"(["m-1"])").text,
            "session not initialized: call SetSession first");
  EXPECT_EQ(sent("commsCreateCallback("), before);
}

TEST_F(CallbacksTest, FinalisingSendsTheOutcomeAndTheLineIdOnlyWhenGiven) {
  answer("commsUpdateCallbackStatus(", {{"commsUpdateCallbackStatus", false}});
  keepPages();
  // The last argument says whether the call-back failed: true sends "failed", false sends
  // "completed". A blank line id leaves twilioCallSid out of the input altogether instead of
  // sending it empty.
  auto out = call("FinalizeCallback", R"([" cb-1 ", "   ", true])");
  ASSERT_TRUE(out.ok()) << out.text;
  EXPECT_EQ(out.text, "null");  // the answer's boolean is not examined
  EXPECT_EQ(varsOf("commsUpdateCallbackStatus("),
            (json{{"input", {{"id", "cb-1"}, {"status", "failed"}}}}));
  EXPECT_EQ(pagesKept(), (std::vector<bool>{false, false, true}));

  ASSERT_TRUE(call("FinalizeCallback", R"(["cb-1", " CA1 ", false])").ok());
  EXPECT_EQ(varsOf("commsUpdateCallbackStatus("),
            (json{{"input", {{"id", "cb-1"}, {"status", "completed"}, {"twilioCallSid", "CA1"}}}}));

  // The two finalisations above dropped pages, so they are planted again to show that a refused
  // one keeps them.
  keepPages();
  gw.on("commsUpdateCallbackStatus(", [](const json&, const FakeRequest&) {
    return FakeReply::json(gqlError("Callback not found", "NOT_FOUND"));
  });
  EXPECT_EQ(call("FinalizeCallback", R"(["cb-1", "", false])").status,
            bind::CallOutcome::Status::Failed);
  EXPECT_EQ(pagesKept(), (std::vector<bool>{true, true, true}));

  const std::size_t before = sent("commsUpdateCallbackStatus(");
  EXPECT_EQ(call("FinalizeCallback", R"(["  ", "CA1", false])").text, "callbackID is required");
  EXPECT_EQ(sent("commsUpdateCallbackStatus("), before);
  // Arguments are not converted: the text "true" is no boolean, null is no string, and [1] has
  // both the wrong type and too few values.
  for (const char* args : {R"(["cb-1", "CA1", "true"])", R"(["cb-1", null, false])", R"([1])"})
    EXPECT_EQ(call("FinalizeCallback", args).status, bind::CallOutcome::Status::BadArguments);
  EXPECT_EQ(call("RecordCallback", "[1]").status, bind::CallOutcome::Status::BadArguments);
}

// Over one kept connection that dies mid-request: a read is asked again, a call-back never.
class KeptCallbacksTest : public CallbacksTest {
 protected:
  // Keep-alive lets a request travel over a connection that was used before, which is where a drop
  // could lead to a second try.
  KeptCallbacksTest() : CallbacksTest(FakeServer::Connections::KeepAlive) {}
};

TEST_F(KeptCallbacksTest, AWriteThatFailedInFlightIsSentOnce) {
  std::atomic<int> historyAsked{0};
  // The first request is dropped and the second gets an empty list, so the read succeeds after
  // exactly two requests.
  gw.on("commsCallbacksByAttorney(", [&](const json&, const FakeRequest&) {
    if (historyAsked++ == 0) return FakeReply::drop();
    return FakeReply::json(gqlData({{"commsCallbacksByAttorney", json::array()}}));
  });
  ASSERT_TRUE(areas().callbacks.MyCallbackHistory("", 10, 0).ok());
  EXPECT_EQ(historyAsked.load(), 2);

  // Both writes are dropped each time they arrive. The client cannot know whether the gateway
  // acted before the connection died, so sending again could record a second call-back.
  gw.on("commsCreateCallback(", [](const json&, const FakeRequest&) { return FakeReply::drop(); });
  gw.on("commsUpdateCallbackStatus(",
        [](const json&, const FakeRequest&) { return FakeReply::drop(); });
  keepPages();
  EXPECT_FALSE(areas().callbacks.RecordCallback("m-1").ok());
  EXPECT_FALSE(areas().callbacks.FinalizeCallback("cb-1", "", false).ok());
  EXPECT_EQ(sent("commsCreateCallback("), 1u);
  EXPECT_EQ(sent("commsUpdateCallbackStatus("), 1u);
  // A write that failed in flight is treated like any other failure: the kept pages are not
  // dropped.
  EXPECT_EQ(pagesKept(), (std::vector<bool>{true, true, true}));
}

TEST_F(CallbacksTest, TheHistoryListsEachCallbackUnderTheCallItPlaced) {
  // cb-1 has everything. cb-2 has null for the placed call and cb-3 a blank id, two forms of the
  // same gap.
  answer("commsCallbacksByAttorney(", {{"commsCallbacksByAttorney",
                                        {{{"id", "cb-1"},
                                          {"originalCallId", "o-1"},
                                          {"callbackCallId", " cc-1 "},
                                          {"status", "completed"},
                                          {"dialStatus", " COMPLETED "},
                                          {"createdAt", "2025-06-01T10:00:00Z"},
                                          {"updatedAt", "2025-06-01T10:04:00Z"},
                                          {"recordingUrl", "https://rec.example/cb-1.mp3"},
                                          {"callbackCall", {{"caseId", "case-5"}}}},
                                         {{"id", "cb-2"},
                                          {"originalCallId", "o-2"},
                                          {"callbackCallId", nullptr},
                                          {"status", "FAILED"},
                                          {"createdAt", "2025-06-01T11:00:00Z"},
                                          {"updatedAt", "2025-06-01T11:00:00Z"},
                                          {"recordingUrl", "  "},
                                          {"callbackCall", nullptr}},
                                         {{"id", "cb-3"},
                                          {"originalCallId", "o-3"},
                                          {"callbackCallId", " "},
                                          {"status", "in_progress"},
                                          {"dialStatus", "ringing"},
                                          {"createdAt", "2025-06-01T12:00:00Z"},
                                          {"updatedAt", ""}}}}});
  auto out = call("MyCallbackHistory", R"(["2025-01-01T00:00:00Z", 25, 5])");
  ASSERT_TRUE(out.ok()) << out.text;
  const ojson rows = ojson::parse(out.text);
  ASSERT_EQ(rows.size(), 3u);
  // The placed call's id, trimmed, is the row's callId, and updatedAt serves as endedAt. The
  // recording takes its id and creation time from the call-back itself.
  EXPECT_EQ(
      rows[0].dump(),
      R"({"assignmentId":"cb-1","callId":"cc-1","caseId":"case-5","status":"answered","startedAt":"2025-06-01T10:00:00Z","answeredAt":"","endedAt":"2025-06-01T10:04:00Z","memberFirstName":"Member","memberLastName":"case-5 Smith","memberEmail":"case-5@example.com","memberPhone":"","city":"Miami","state":"FL","memberLat":null,"memberLng":null,"incidentTypeId":"it-1","incidentTypeCode":"traffic_stop","consultantName":"","channelName":"","recordings":[{"id":"cb-1","url":"https://rec.example/cb-1.mp3","s3Key":"","format":"mp3","durationSec":0,"createdAt":"2025-06-01T10:00:00Z"}]})");
  EXPECT_EQ(rows[1]["callId"], "o-2");
  // cb-2 has no dialStatus key at all, so its own "FAILED" decides, in lower case.
  EXPECT_EQ(rows[1]["status"], "failed");
  // updatedAt equals createdAt here, and it is not shown as an end time.
  EXPECT_EQ(rows[1]["endedAt"], "");
  // A URL of spaces counts as no recording, and the field is then null, not an empty list.
  EXPECT_TRUE(rows[1]["recordings"].is_null());
  EXPECT_EQ(rows[1]["memberEmail"], "case-o-2@example.com");
  EXPECT_EQ(rows[2]["callId"], "o-3");
  EXPECT_EQ(rows[2]["status"], "in_progress");
  EXPECT_EQ(contextReads(), 2u);  // cc-1's case came with the list

  // The list takes no time filter; limit and offset go as given; the page is kept a minute.
  EXPECT_EQ(varsOf("commsCallbacksByAttorney("),
            (json{{"attorneyId", kAttorneyID}, {"limit", 25}, {"offset", 5}}));
  // `since` is part of the key although the gateway is not sent it, so pages asked for with
  // different times are kept apart.
  EXPECT_TRUE(app->cache().get("callbackHistory:2025-01-01T00:00:00Z:25:5"));
  // The same arguments again are answered from the kept page, so the request count stays at one.
  ASSERT_TRUE(call("MyCallbackHistory", R"(["2025-01-01T00:00:00Z", 25, 5])").ok());
  EXPECT_EQ(sent("commsCallbacksByAttorney("), 1u);
  ASSERT_TRUE(call("RefreshCallbackHistory", "[]").ok());

  // An empty list and a null one both reach the page as "[]", so it can go through the rows
  // without checking for null.
  for (const json& none : {json::array(), json(nullptr)}) {
    app->cache().invalidate("");
    answer("commsCallbacksByAttorney(", {{"commsCallbacksByAttorney", none}});
    EXPECT_EQ(call("MyCallbackHistory", R"(["", 25, 5])").text, "[]");
  }
}

TEST_F(CallbacksTest, AGatewayThatRefusesTheDialStatusIsNotAskedForItForTenMinutes) {
  std::atomic<bool> refuse{true};
  // Refuses a query by looking for the field's name in the request body, so the same query without
  // the field is answered.
  gw.on("commsCallbacksByAttorney(", [&](const json&, const FakeRequest& r) {
    if (r.body.find("dialStatus") != std::string::npos && refuse)
      return FakeReply::json(gqlError("Cannot query field \"dialStatus\" on type \"Callback\".",
                                      "GRAPHQL_VALIDATION_FAILED"));
    return FakeReply::json(gqlData({{"commsCallbacksByAttorney", json::array()}}));
  });
  // Which requests asked for the dial status, in order.
  auto asked = [&] {
    std::vector<bool> out;
    for (const auto& r : gw.requestsFor("commsCallbacksByAttorney("))
      out.push_back(r.body.find("dialStatus") != std::string::npos);
    return out;
  };
  // One page costs two requests here: the first names dialStatus and is refused, the second leaves
  // it out and succeeds.
  ASSERT_TRUE(clocked.MyCallbackHistory("", 10, 0).ok());
  EXPECT_EQ(asked(), (std::vector<bool>{true, false}));

  // The kept page must go first. Otherwise the next call would be answered from the cache and show
  // nothing about which query is sent.
  clocked.RefreshCallbackHistory();
  // At 9 minutes 59 seconds after the refusal the field is still left out, so a single request is
  // added.
  clockNanos += std::chrono::nanoseconds(9min + 59s).count();
  ASSERT_TRUE(clocked.MyCallbackHistory("", 10, 0).ok());
  EXPECT_EQ(asked(), (std::vector<bool>{true, false, false}));

  clocked.RefreshCallbackHistory();
  // One more second makes exactly ten minutes, and the field is asked for again: the end of the
  // wait is not part of it.
  clockNanos += std::chrono::nanoseconds(1s).count();
  refuse = false;
  ASSERT_TRUE(clocked.MyCallbackHistory("", 10, 0).ok());
  EXPECT_EQ(asked(), (std::vector<bool>{true, false, false, true}));

  // Another failure is the page's own: nothing is asked again without the field.
  clocked.RefreshCallbackHistory();
  gw.on("commsCallbacksByAttorney(",
        [](const json&, const FakeRequest&) { return FakeReply::json("{}", 500); });
  auto failed = clocked.MyCallbackHistory("", 10, 0);
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().text.find("your callback history"), std::string::npos);
  // Four requests came before and the failed page added one. A second try without the field would
  // have made six.
  EXPECT_EQ(asked().size(), 5u);
}

}  // namespace
}  // namespace qrv
