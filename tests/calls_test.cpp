// Assignments, waiting calls, answering and ending calls.
#include <gtest/gtest.h>

#include <regex>

#include "app/errors.hpp"
#include "support/area_fixture.hpp"

namespace qrv {
namespace {

using namespace test;

// Most tests here need an attorney's session, so each starts signed in; the one that checks the
// text for a missing session logs out itself.
class CallsTest : public AreaTest {
 protected:
  void SetUp() override {
    AreaTest::SetUp();
    signIn();
  }
};

TEST_F(CallsTest, AssignmentsAreDecodedAndHandedOnInTheirKeyOrder) {
  // The row mixes null values, keys that are absent, such as releasedAt, and one key that the
  // client does not know.
  answer("commsCallsAssignedToAttorney",
         {{"commsCallsAssignedToAttorney",
           {{{"id", "as-1"},
             {"callId", "c-1"},
             {"queueId", nullptr},
             {"attorneyId", kAttorneyID},
             {"assignedAt", "2025-01-31T14:05:09Z"},
             {"acceptedAt", nullptr},
             {"status", "RINGING"},
             {"unexpected", 1},
             {"call", {{"id", "c-1"}, {"videoRoomId", "room-1"}, {"caseId", nullptr}}}}}}});
  auto out = call("PollAssignments", R"([""])");
  ASSERT_TRUE(out.ok()) << out.text;
  // The raw text is compared because parsing it could hide a changed key order. Null and absent
  // fields both come out as empty strings, the unknown key is dropped, and a missing fromUser
  // becomes an object of empty fields.
  EXPECT_EQ(
      out.text,
      R"([{"id":"as-1","callId":"c-1","queueId":"","attorneyId":")" + kAttorneyID +
          R"(","assignedAt":"2025-01-31T14:05:09Z","acceptedAt":"","releasedAt":"","status":"RINGING","call":{"id":"c-1","caseId":"","jurisdictionId":"","vonageUuid":"","fromUserId":"","toE164":"","startedAt":"","endedAt":"","videoRoomId":"room-1","fromUser":{"id":"","displayName":"","phoneE164":"","email":""}}}])");
  // An empty status is left out, not sent empty.
  EXPECT_EQ(varsOf("commsCallsAssignedToAttorney"), (json{{"attorneyId", kAttorneyID}}));
  ASSERT_TRUE(call("PollAssignments", R"(["ACCEPTED"])").ok());
  EXPECT_EQ(varsOf("commsCallsAssignedToAttorney")["status"], "ACCEPTED");

  // A null list is handed on as null while an empty one stays "[]", so the two remain distinct for
  // the page.
  answer("commsCallsAssignedToAttorney", {{"commsCallsAssignedToAttorney", nullptr}});
  EXPECT_EQ(call("PollAssignments", R"([""])").text, "null");
  answer("commsMissedCallsForAttorney", {{"commsMissedCallsForAttorney", json::array()}});
  EXPECT_EQ(call("MissedCalls", R"(["", 0, 0])").text, "[]");
  // MissedCalls sends its arguments as given: a limit of 0 stays 0 and an empty `since` is still
  // sent.
  EXPECT_EQ(varsOf("commsMissedCallsForAttorney"),
            (json{{"attorneyId", kAttorneyID}, {"since", ""}, {"limit", 0}, {"offset", 0}}));

  // A gateway answering another shape is its fault, worded as a read of the queue.
  answer("commsCallsAssignedToAttorney", {{"commsCallsAssignedToAttorney", {{"id", 1}}}});
  // The handler now gives an object where a list belongs. That must come back as a classified
  // server error and not as an empty queue.
  auto odd = areas().calls.PollAssignments("");
  ASSERT_FALSE(odd.ok());
  EXPECT_EQ(odd.error().user->kind, ErrorKind::Server);
  EXPECT_NE(odd.error().text.find("call queue"), std::string::npos) << odd.error().text;
}

TEST_F(CallsTest, WaitingCallsAreReshaped) {
  // ringingCaller is renamed ringingMe on the way out, the null startedAt becomes empty, and the
  // member's name loses its outer spaces and tab.
  answer("commsWaitingCalls", {{"commsWaitingCalls",
                                {{{"callId", "c-9"},
                                  {"position", 2},
                                  {"startedAt", nullptr},
                                  {"memberName", "  Ana Ruiz \t"},
                                  {"memberPhone", "+15550001"},
                                  {"incidentTypeCode", "traffic_stop"},
                                  {"ringingAttorneys", 3},
                                  {"ringingCaller", true}}}}});
  EXPECT_EQ(
      call("WaitingCalls", "[]").text,
      R"([{"callId":"c-9","position":2,"startedAt":"","memberName":"Ana Ruiz","memberPhone":"+15550001","incidentTypeCode":"traffic_stop","ringingAttorneys":3,"ringingMe":true}])");
  // Here null becomes an empty list, unlike the assignments, where it stays null.
  answer("commsWaitingCalls", {{"commsWaitingCalls", nullptr}});
  EXPECT_EQ(call("WaitingCalls", "[]").text, "[]");
}

TEST_F(CallsTest, AnswerAndDeclineStampTheirTimes) {
  answer("commsUpdateAttorneyCallAssignmentStatus",
         {{"commsUpdateAttorneyCallAssignmentStatus", true}});
  // Stamps are in UTC with whole seconds, with no fraction and no numeric offset.
  const std::regex utc(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)");
  struct Case {
    const char* status;
    const char* stamp;  // the key of the time stamp added, or nullptr
  };
  // The status is matched exactly: "ACCEPTED" adds acceptedAt, while "accepted" is sent on without
  // a stamp. The three ways of letting a call go share releasedAt, and RINGING adds nothing.
  const Case cases[] = {{"ACCEPTED", "acceptedAt"}, {"accepted", nullptr},
                        {"DECLINED", "releasedAt"}, {"REJECTED", "releasedAt"},
                        {"RELEASED", "releasedAt"}, {"RINGING", nullptr}};
  for (const Case& c : cases) {
    // The id holds a space, signs with a meaning in URLs and a non-ASCII letter, to show that it
    // reaches the gateway unchanged.
    ASSERT_TRUE(areas().calls.UpdateAssignmentStatus("as 1#&é", c.status).value()) << c.status;
    const json input = varsOf("commsUpdateAttorneyCallAssignmentStatus")["input"];
    EXPECT_EQ(input["id"], "as 1#&é");
    EXPECT_EQ(input["status"], c.status);
    // The id and status make two keys and a stamp a third, so the size also shows that no other
    // key slipped in.
    EXPECT_EQ(input.size(), c.stamp ? 3u : 2u) << input;
    if (c.stamp) {
      EXPECT_TRUE(std::regex_match(input[c.stamp].get<std::string>(), utc)) << input;
    }
  }
}

TEST_F(CallsTest, AColleaguesAnswerComesBackClassifiedWithItsCode) {
  // The gateway refuses an accept that came too late. The error must keep the code so that the
  // caller can tell this outcome from other failures.
  gw.on("commsUpdateAttorneyCallAssignmentStatus", [](const json&, const FakeRequest&) {
    return FakeReply::json(gqlError("CALL_ALREADY_ANSWERED", "CALL_ALREADY_ANSWERED"));
  });
  auto r = areas().calls.UpdateAssignmentStatus("as-1", "ACCEPTED");
  ASSERT_FALSE(r.ok());
  // The page words this outcome itself, by the gateway's own text.
  EXPECT_EQ(r.error().code, "CALL_ALREADY_ANSWERED");
  EXPECT_EQ(r.error().text, "CALL_ALREADY_ANSWERED");
}

TEST_F(CallsTest, EndingACallChecksLocallyThenForgetsTheCallLogs) {
  EXPECT_EQ(areas().calls.EndCall("", "").error().text, "EndCall: callId is required");
  answer("commsUpdateCallState", {{"commsUpdateCallState", true}});
  // The key is the shared prefix plus "x", so it is dropped just when entries are cleared by
  // prefix and not by one exact key.
  app->cache().set(std::string(cachekey::kMyCalls) + "x", 1, std::chrono::seconds(60));
  ASSERT_TRUE(areas().calls.EndCall("c-1", "").value());
  // The end time was passed in empty, so the current time is filled in, in the same form as the
  // other stamps.
  const json input = varsOf("commsUpdateCallState")["input"];
  EXPECT_EQ(input["status"], "completed");
  EXPECT_TRUE(std::regex_match(input["endedAt"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
  EXPECT_FALSE(app->cache().get(std::string(cachekey::kMyCalls) + "x"));

  // A failed end leaves the logs alone.
  app->cache().set(std::string(cachekey::kMyCalls) + "y", 1, std::chrono::seconds(60));
  gw.on("commsUpdateCallState",
        [](const json&, const FakeRequest&) { return FakeReply::json("{}", 500); });
  EXPECT_FALSE(areas().calls.EndCall("c-1", "2025-01-31T14:05:09.123Z").ok());
  // An end time that was given is sent as it is, with its milliseconds.
  EXPECT_EQ(varsOf("commsUpdateCallState")["input"]["endedAt"], "2025-01-31T14:05:09.123Z");
  EXPECT_TRUE(app->cache().get(std::string(cachekey::kMyCalls) + "y"));

  // Without a session the session text comes first, even with no call id.
  app->Logout();
  EXPECT_EQ(areas().calls.EndCall("", "").error().text,
            "session not initialized: call SetSession first");
}

// A write that may have arrived is never sent again, even on a reused connection that dies.
class KeptCallsTest : public AreaTest {
 protected:
  // This fixture builds on AreaTest and not on CallsTest, so nothing signs in for it; the test
  // does so itself, which also puts the connection to use.
  KeptCallsTest() : AreaTest(FakeServer::Connections::KeepAlive) {}
};

TEST_F(KeptCallsTest, AnAcceptThatFailedInFlightIsSentOnce) {
  signIn();  // warms the kept connection
  gw.on("commsUpdateAttorneyCallAssignmentStatus",
        [](const json&, const FakeRequest&) { return FakeReply::drop(); });
  auto r = areas().calls.UpdateAssignmentStatus("as-1", "ACCEPTED");
  EXPECT_FALSE(r.ok());
  // If the accept had reached the gateway before the drop, a second one could be refused as
  // already answered, although this attorney had taken the call.
  EXPECT_EQ(sent("commsUpdateAttorneyCallAssignmentStatus"), 1u);
}

TEST_F(CallsTest, BadArgumentsAreRefusedBeforeAnythingIsSent) {
  struct Case {
    const char* method;
    const char* args;
  };
  // The cases cover a wrong type, too few arguments, a number given as text, a fraction for a
  // whole number, null for a string, and an argument too many for a method that takes none.
  const Case cases[] = {{"PollAssignments", "[1]"},
                        {"PollAssignments", "[]"},
                        {"MissedCalls", R"(["", "5", 0])"},
                        {"MissedCalls", R"(["", 1.5, 0])"},
                        {"UpdateAssignmentStatus", "[null, \"ACCEPTED\"]"},
                        {"EndCall", R"(["c-1"])"},
                        {"WaitingCalls", "[1]"}};
  // Requests of every kind are counted, not just those of one operation. The count is taken after
  // the sign-in, so what that sent does not disturb the comparison.
  const std::size_t before = gw.server().requests().size();
  for (const Case& c : cases) {
    auto out = call(c.method, c.args);
    EXPECT_EQ(out.status, bind::CallOutcome::Status::BadArguments) << c.method << c.args;
  }
  EXPECT_EQ(gw.server().requests().size(), before);
}

}  // namespace
}  // namespace qrv
