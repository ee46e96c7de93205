// My calls and the organisation's incident log: rows, their contexts, names, paging and caching.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <map>
#include <thread>

#include "support/log_fixture.hpp"

namespace qrv {
namespace {

using namespace test;
using ojson = nlohmann::ordered_json;
// What a missing cache entry reads as where a time left is compared.
constexpr auto kGone = std::chrono::milliseconds::max();

// Builds one assignment that counts as accepted, with the given call facts nested under "call".
// Tests blank acceptedAt to get one that does not count.
json acceptedAssignment(const std::string& id, const std::string& callId,
                        json call = json::object()) {
  // Set here so that the nested call and the assignment carry the same id.
  call["id"] = callId;
  return {{"id", id},
          {"callId", callId},
          {"status", "ACCEPTED"},
          {"assignedAt", "2025-01-31T14:00:00Z"},
          {"acceptedAt", "2025-01-31T14:00:05Z"},
          {"releasedAt", nullptr},
          {"call", call}};
}

class CallLogsTest : public LogTest {
 protected:
  void answerMyCalls(const json& assignments) {
    // The opening bracket belongs to the fragment. It keeps this answer apart from the plural
    // commsCallsAssignedToAttorneys query of the incident log.
    answer("commsCallsAssignedToAttorney(", {{"commsCallsAssignedToAttorney", assignments}});
  }
  // The organisation is found in two steps, first the user's organisation id and then the
  // attorneys in it, so both queries need an answer.
  void answerOrganisation(const json& attorneys) {
    answer("organizationID }", {{"user", {{"id", kUserID}, {"organizationID", "org-1"}}}});
    answer("partnerAttorneysByOrganization", {{"partnerAttorneysByOrganization", attorneys}});
  }
  std::size_t sentMyCalls() const { return sent("commsCallsAssignedToAttorney("); }
};

TEST_F(CallLogsTest, MyCallsAreTheAcceptedAssignmentsCompletedFromTheirContexts) {
  // Two of the four assignments must be left out: this one has no acceptance time, and the next
  // has one made only of white space, which counts as none.
  json offered = acceptedAssignment("as-2", "c-2");
  offered["acceptedAt"] = nullptr;
  json released = acceptedAssignment("as-3", "c-3");
  released["acceptedAt"] = " \t";
  answerMyCalls(
      json::array({acceptedAssignment("as-1", "c-1",
                                      {{"caseId", nullptr},
                                       {"memberLat", 25.76},
                                       {"memberLng", -80.19},
                                       {"startedAt", "2025-01-31T14:00:00Z"},
                                       {"answeredAt", "2025-01-31T14:00:05Z"},
                                       {"endedAt", "2025-01-31T14:09:00Z"},
                                       {"recordings",
                                        {{{"id", "r-1"},
                                          {"vonageRecordingUrl", "https://rec.example/1"},
                                          {"playbackUrl", ""},
                                          {"s3Key", "k/1"},
                                          {"format", "mp4"},
                                          {"durationSec", nullptr},
                                          {"createdAt", "2025-01-31T14:09:01Z"}},
                                         {{"id", "r-2"},
                                          {"vonageRecordingUrl", "https://rec.example/2"},
                                          {"playbackUrl", "https://play.example/2"},
                                          {"durationSec", 42}}}}}),
                   offered, released,
                   acceptedAssignment("as-4", "c-4",
                                      {{"caseId", "case-known"}, {"recordings", json::array()}})}));

  auto out = call("MyCallHistory", R"(["2025-01-01T00:00:00Z", 0, -5])");
  ASSERT_TRUE(out.ok()) << out.text;
  // An ordered JSON type keeps the members as they were sent, so dump() below can be compared as
  // text, order included.
  const ojson rows = ojson::parse(out.text);
  ASSERT_EQ(rows.size(), 2u) << out.text;
  // The first recording has an empty playbackUrl and falls back to its other address, while the
  // second uses the playback one. A null duration becomes 0 and missing texts become empty. The
  // case id was null in the assignment and comes from the call's context.
  EXPECT_EQ(
      rows[0].dump(),
      R"({"assignmentId":"as-1","callId":"c-1","caseId":"case-c-1","status":"ACCEPTED","startedAt":"2025-01-31T14:00:00Z","answeredAt":"2025-01-31T14:00:05Z","endedAt":"2025-01-31T14:09:00Z","memberFirstName":"Member","memberLastName":"case-c-1 Smith","memberEmail":"case-c-1@example.com","memberPhone":"","city":"Miami","state":"FL","memberLat":25.76,"memberLng":-80.19,"incidentTypeId":"it-1","incidentTypeCode":"traffic_stop","consultantName":"","channelName":"","recordings":[{"id":"r-1","url":"https://rec.example/1","s3Key":"k/1","format":"mp4","durationSec":0,"createdAt":"2025-01-31T14:09:01Z"},{"id":"r-2","url":"https://play.example/2","s3Key":"","format":"","durationSec":42,"createdAt":""}]})");
  // The case the gateway named is used as it is: only c-1's case is asked of the comms service.
  EXPECT_EQ(rows[1]["assignmentId"], "as-4");
  EXPECT_EQ(rows[1]["caseId"], "case-known");
  EXPECT_EQ(rows[1]["memberEmail"], "case-known@example.com");
  // Unknown coordinates stay null, because 0 would be a real place on the map. An empty list of
  // recordings is also given as null.
  EXPECT_TRUE(rows[1]["memberLat"].is_null());
  EXPECT_TRUE(rows[1]["recordings"].is_null());
  EXPECT_EQ(contextReads(), 1u);

  // A limit of 0 and a negative offset are asked for, and kept, as 50 and 0.
  EXPECT_EQ(varsOf("commsCallsAssignedToAttorney("), (json{{"attorneyId", kAttorneyID},
                                                           {"since", "2025-01-01T00:00:00Z"},
                                                           {"limit", 50},
                                                           {"offset", 0}}));
  // The page is stored under the corrected numbers, so asking with 0 and -5 or with 50 and 0
  // reaches the same entry.
  EXPECT_TRUE(app->cache().get("myCalls:" + kAttorneyID + ":2025-01-01T00:00:00Z:50:0"));
}

TEST_F(CallLogsTest, ARowWhoseContextCannotBeReadKeepsItsCallFacts) {
  answerMyCalls(
      json::array({acceptedAssignment("as-1", "c-1", {{"startedAt", "2025-01-31T14:00:00Z"}}),
                   acceptedAssignment("as-2", "c-2", {{"startedAt", "2025-01-31T15:00:00Z"}})}));
  // One unreadable context must not fail the page or disturb its neighbour: the row keeps what the
  // assignment said and leaves the case and member fields empty.
  failContextOf("c-2");
  auto page = areas().callLogs.MyCallHistory("", 10, 0);
  ASSERT_TRUE(page.ok()) << page.error().text;
  ASSERT_EQ(page.value().size(), 2u);
  EXPECT_EQ(page.value()[0].memberFirstName, "Member");
  const CallHistoryRow& bare = page.value()[1];
  EXPECT_EQ(bare.callId, "c-2");
  EXPECT_EQ(bare.startedAt, "2025-01-31T15:00:00Z");
  EXPECT_EQ(bare.caseId, "");
  EXPECT_EQ(bare.memberFirstName, "");
}

TEST_F(CallLogsTest, ConcurrentContextReadsAreBoundedToTwelve) {
  json assignments = json::array();
  // Thirty rows are well over the limit of twelve, so reads without a bound would show up in the
  // highest count.
  for (int i = 0; i < 30; ++i)
    assignments.push_back(acceptedAssignment("as-" + std::to_string(i), "c-" + std::to_string(i)));
  answerMyCalls(assignments);
  std::atomic<int> inFlight{0}, most{0};
  gw.on("/api/calls/context", [&](const json&, const FakeRequest& r) {
    const int now = ++inFlight;
    // Raises the recorded maximum without a lock. A failed exchange loads the current value into
    // seen, so the loop ends once this thread has stored its count or another has stored one at
    // least as high.
    for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
    }
    // Holds each read open so that those running together overlap and are counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    --inFlight;
    // Skips the seven characters of "callId=" to answer with a case made from the call's own id.
    const std::string call = r.path.substr(r.path.find("callId=") + 7);
    return FakeReply::json(json{{"caseId", "case-" + call}}.dump());
  });
  auto page = areas().callLogs.MyCallHistory("", 30, 0);
  ASSERT_TRUE(page.ok()) << page.error().text;
  // Reads finish in any order, so each row is checked against its own call: c-7 must carry
  // case-c-7 and no other.
  for (const auto& row : page.value()) EXPECT_EQ(row.caseId, "case-" + row.callId);
  EXPECT_EQ(contextReads(), 30u);
  EXPECT_LE(most.load(), 12);
  EXPECT_GT(most.load(), 1);  // read side by side, not one after another
}

TEST_F(CallLogsTest, PagesAreKeptForAMinuteUntilRefreshedAndFailuresAreNotKept) {
  answerMyCalls(json::array({acceptedAssignment("as-1", "c-1")}));
  ASSERT_TRUE(areas().callLogs.MyCallHistory("s", 10, 0).ok());
  ASSERT_TRUE(areas().callLogs.MyCallHistory("s", 10, 0).ok());
  EXPECT_EQ(sentMyCalls(), 1u);
  EXPECT_EQ(contextLoads(), 1u);
  // A missing entry reads as the largest possible time, so it fails this upper bound and cannot
  // pass for a short life.
  EXPECT_LE(app->cache().timeLeft("myCalls:" + kAttorneyID + ":s:10:0").value_or(kGone),
            std::chrono::seconds(60));
  // The offset is part of the key, so the next page is a separate entry and a second request.
  ASSERT_TRUE(areas().callLogs.MyCallHistory("s", 10, 10).ok());  // another page
  EXPECT_EQ(sentMyCalls(), 2u);

  // A refresh drops the pages, the contexts and the form answers, not the other logs.
  app->cache().set("caseForm:case-c-1:c-1", 1, std::chrono::seconds(30));
  app->cache().set("globalLog:s:10:0", 1, std::chrono::seconds(60));
  // The two entries planted above show how far a refresh reaches: the form answer goes, the
  // incident log's page stays.
  ASSERT_TRUE(call("RefreshMyCalls", "[]").ok());
  EXPECT_FALSE(app->cache().get("caseForm:case-c-1:c-1"));
  EXPECT_TRUE(app->cache().get("globalLog:s:10:0"));
  ASSERT_TRUE(areas().callLogs.MyCallHistory("s", 10, 0).ok());
  EXPECT_EQ(sentMyCalls(), 3u);
  // The context was built a second time, but from a call-to-case link that outlived the refresh,
  // which is why the count below is still 1.
  EXPECT_EQ(contextLoads(), 2u);
  EXPECT_EQ(contextReads(), 1u);  // the call's case is still known

  gw.on("commsCallsAssignedToAttorney(",
        [](const json&, const FakeRequest&) { return FakeReply::json("{}", 500); });
  // A limit of 20 has not been asked for yet, so no stored page can hide the failure.
  auto failed = areas().callLogs.MyCallHistory("s", 20, 0);
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().text.find("your calls"), std::string::npos) << failed.error().text;
  answerMyCalls(json::array());
  EXPECT_TRUE(areas().callLogs.MyCallHistory("s", 20, 0).ok());
  // Three requests came before, the failed one is the fourth and the retry the fifth. A kept
  // failure would have stopped at four.
  EXPECT_EQ(sentMyCalls(), 5u);

  app->Logout();
  // This very page was loaded a moment ago, yet after signing out it is refused and nothing is
  // sent.
  EXPECT_EQ(areas().callLogs.MyCallHistory("s", 20, 0).error().text,
            "session not initialized: call SetSession first");
  EXPECT_EQ(sentMyCalls(), 5u);
}

TEST_F(CallLogsTest, TheIncidentLogNamesTheAttorneyWhoTookEachCall) {
  // The blank id in the middle must be dropped and not passed on in the list of attorneys.
  answerOrganisation({{{"id", "att-a"}}, {{"id", " "}}, {{"id", "att-b"}}});
  // The reply pads its values, names someone who was not asked about and leaves out att-b. Names
  // therefore have to be matched by trimmed id, not by position.
  answer("partnerAttorneysByIds", {{"partnerAttorneysByIds",
                                    {{{"id", " att-a "}, {"displayName", " Ana Ruiz "}},
                                     {{"id", "att-z"}, {"displayName", "Unasked"}}}}});
  // Builds a call that was answered and has nobody assigned. Members passed in replace the
  // defaults whole, so a given attorneyAssignments list is the entire list.
  auto answered = [](const std::string& id, json more) {
    json c = {{"id", id},
              {"status", "completed"},
              {"startedAt", "2025-01-31T14:00:00Z"},
              {"answeredAt", "2025-01-31T14:00:05Z"},
              {"endedAt", "2025-01-31T14:09:00Z"},
              {"attorneyAssignments", json::array()}};
    c.update(more);
    return c;
  };
  // Four calls for four cases: g-1 has two attorneys, g-2 a blank answer time, g-3 only an
  // attorney without a known name, and g-4 a case of its own but no attorney.
  answer("commsCallsAssignedToAttorneys(",
         {{"commsCallsAssignedToAttorneys",
           {answered("g-1", {{"videoRoomId", " room-1 "},
                             {"memberLat", 1.5},
                             {"attorneyAssignments",
                              {{{"attorneyId", " att-a "}}, {{"attorneyId", "att-b"}}}}}),
            answered("g-2", {{"answeredAt", " "}}),
            answered("g-3", {{"attorneyAssignments", {{{"attorneyId", "att-b"}}}}}),
            answered("g-4", {{"caseId", "case-known"}})}}});

  auto out = call("GlobalIncidentLog", R"(["2025-01-01T00:00:00Z", 500, 0])");
  ASSERT_TRUE(out.ok()) << out.text;
  const ojson rows = ojson::parse(out.text);
  // g-2 is gone: a call with a blank answeredAt was not taken by anyone.
  ASSERT_EQ(rows.size(), 3u);
  // These rows come from calls and not from assignments, so the call's id also fills assignmentId.
  // The trimmed videoRoomId becomes channelName, and the longitude that was not given stays null.
  EXPECT_EQ(
      rows[0].dump(),
      R"({"assignmentId":"g-1","callId":"g-1","caseId":"case-g-1","status":"completed","startedAt":"2025-01-31T14:00:00Z","answeredAt":"2025-01-31T14:00:05Z","endedAt":"2025-01-31T14:09:00Z","memberFirstName":"Member","memberLastName":"case-g-1 Smith","memberEmail":"case-g-1@example.com","memberPhone":"+15550001","city":"Miami","state":"FL","memberLat":1.5,"memberLng":null,"incidentTypeId":"it-1","incidentTypeCode":"traffic_stop","consultantName":"Ana Ruiz","channelName":"room-1","recordings":null})");
  EXPECT_EQ(rows[1]["callId"], "g-3");
  EXPECT_EQ(rows[1]["consultantName"], "");  // the name lookup did not know att-b
  EXPECT_EQ(rows[2]["consultantName"], "");  // nobody was assigned
  EXPECT_EQ(rows[2]["caseId"], "case-known");

  // The whole organisation is asked for, the own id added; names in one batch.
  EXPECT_EQ(varsOf("commsCallsAssignedToAttorneys("),
            (json{{"ids", {"att-a", "att-b", kAttorneyID}},
                  {"since", "2025-01-01T00:00:00Z"},
                  {"limit", 500},
                  {"offset", 0}}));
  EXPECT_EQ(varsOf("partnerAttorneysByOrganization"), (json{{"orgId", "org-1"}}));
  // att-b appears on two calls but is asked for once, and the own id is absent because no call was
  // assigned to it.
  EXPECT_EQ(varsOf("partnerAttorneysByIds"), (json{{"ids", {"att-a", "att-b"}}}));
  EXPECT_LE(app->cache().timeLeft("globalLog:2025-01-01T00:00:00Z:500:0").value_or(kGone),
            std::chrono::seconds(60));
  // Here the value for a missing entry is 0, since the check is a lower bound and a missing entry
  // has to fail it too.
  EXPECT_GT(app->cache().timeLeft("attorneyName:att-a").value_or(std::chrono::milliseconds(0)),
            std::chrono::seconds(290));

  // After a refresh the contexts are read again, but a name already known is not.
  const std::size_t loads = contextLoads();
  ASSERT_TRUE(call("RefreshGlobalIncidentLog", "[]").ok());
  ASSERT_TRUE(call("GlobalIncidentLog", R"(["2025-01-01T00:00:00Z", 500, 0])").ok());
  // One load for each of the three rows shown. The unanswered g-2 costs none.
  EXPECT_EQ(contextLoads(), loads + 3);
  EXPECT_EQ(sent("partnerAttorneysByIds"), 2u);
  // att-b was asked for before but not found, and a name not found is not remembered, so it is the
  // only one asked for again.
  EXPECT_EQ(varsOf("partnerAttorneysByIds"), (json{{"ids", {"att-b"}}}));

  // Without names the log still loads.
  ASSERT_TRUE(call("RefreshGlobalIncidentLog", "[]").ok());
  // With att-a's name still stored, the row would show it and the failing lookup would prove
  // nothing.
  app->cache().invalidate("attorneyName:");
  gw.on("partnerAttorneysByIds",
        [](const json&, const FakeRequest&) { return FakeReply::json("{}", 502); });
  auto nameless = areas().callLogs.GlobalIncidentLog("2025-01-01T00:00:00Z", 500, 0);
  ASSERT_TRUE(nameless.ok()) << nameless.error().text;
  // A failed name lookup costs only the name, just as a failed context costs a row only its
  // details.
  EXPECT_EQ(nameless.value()[0].consultantName, "");
}

TEST_F(CallLogsTest, TheIncidentLogFallsBackToTheOwnCalls) {
  // Asks for the id list directly, so each fallback can be seen without loading a log page.
  auto ids = [&] { return areas().callLogs.sameOrganisationAttorneyIDs(); };
  // No organisation to be found: the attorney's own calls.
  gw.on("organizationID }", [](const json&, const FakeRequest&) {
    // A GraphQL error in the reply body, unlike the plain HTTP failure used for the organisation's
    // list below. Both must lead to the same fallback.
    return FakeReply::json(gqlError("user lookup failed", "INTERNAL"));
  });
  EXPECT_EQ(ids(), std::vector<std::string>{kAttorneyID});
  // The lookup succeeds this time, but the user belongs to no organisation.
  answer("organizationID }", {{"user", {{"id", kUserID}, {"organizationID", nullptr}}}});
  EXPECT_EQ(ids(), std::vector<std::string>{kAttorneyID});
  // The organisation's list failing: the same.
  answer("organizationID }", {{"user", {{"id", kUserID}, {"organizationID", "org-1"}}}});
  gw.on("partnerAttorneysByOrganization",
        [](const json&, const FakeRequest&) { return FakeReply::json("{}", 500); });
  EXPECT_EQ(ids(), std::vector<std::string>{kAttorneyID});
  // The own id listed in other letters is not added twice.
  std::string shouting = kAttorneyID;
  // Ids are compared without regard to case. The signed-in attorney is already in the list under
  // this spelling, so adding the own id would ask for the same person twice.
  std::transform(shouting.begin(), shouting.end(), shouting.begin(), ::toupper);
  answerOrganisation({{{"id", "att-a"}}, {{"id", shouting}}});
  // The listed spelling is kept as it came. The list also differs from the three before it, so an
  // earlier fallback was not remembered.
  EXPECT_EQ(ids(), (std::vector<std::string>{"att-a", shouting}));

  // Signed out there is nobody to ask for, and nothing is sent.
  app->Logout();
  const std::size_t before = sent("commsCallsAssignedToAttorneys(");
  auto r = areas().callLogs.GlobalIncidentLog("", 500, 0);
  ASSERT_FALSE(r.ok());
  // Falling back to the own calls needs a signed-in attorney. With none the list of ids would be
  // empty, and the log reports that instead of sending it.
  EXPECT_EQ(r.error().text, "could not resolve any attorney ids for the Global Incident Log");
  EXPECT_EQ(sent("commsCallsAssignedToAttorneys("), before);
}

TEST_F(CallLogsTest, AFailedIncidentLogIsWordedForIt) {
  // An organisation without attorneys leaves the own id to ask for, so the request is sent and it
  // is the gateway's 503 that fails the page.
  answerOrganisation(json::array());
  gw.on("commsCallsAssignedToAttorneys(",
        [](const json&, const FakeRequest&) { return FakeReply::json("{}", 503); });
  auto r = areas().callLogs.GlobalIncidentLog("", 500, 0);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().text.find("the incident log"), std::string::npos) << r.error().text;
  // A list member of the wrong type fails the page the same way.
  answer("commsCallsAssignedToAttorneys(",
         {{"commsCallsAssignedToAttorneys", {{{"id", "g-1"}, {"answeredAt", 5}}}}});
  // answeredAt is a number here, not a text. The failure must reach the user in the log's own
  // words and not as a JSON type error.
  auto odd = areas().callLogs.GlobalIncidentLog("", 500, 0);
  ASSERT_FALSE(odd.ok());
  EXPECT_NE(odd.error().text.find("the incident log"), std::string::npos) << odd.error().text;
}

TEST_F(CallLogsTest, PageArgumentsAreDefaultedBoundedOrRefused) {
  // Empty lists keep the accepted rows simple: the result is always "[]", and only the numbers
  // sent differ.
  answerMyCalls(json::array());
  answer("commsCallsAssignedToAttorneys(", {{"commsCallsAssignedToAttorneys", json::array()}});
  answer("commsSharedMissedCalls(", {{"commsSharedMissedCalls", json::array()}});
  answer("commsCallbacksByAttorney(", {{"commsCallbacksByAttorney", json::array()}});
  // One row is a call by name with raw JSON arguments, and either the refusal expected or the
  // numbers that must reach the gateway.
  struct Case {
    const char* method;
    const char* args;
    const char* refusal;  // nullptr: sent with the limit and offset below
    int limit, offset;
  };
  // The four logs treat odd numbers differently. MyCallHistory turns a limit of 0 or less into 50,
  // and MyCancelCallHistory turns 0 into 100. The other two pass 0 on and refuse negatives.
  // 4294967296 is 2 to the 32nd and would become 0 if cut to 32 bits, so the range has to be
  // checked on the wide number, before it is narrowed.
  const Case cases[] = {
      {"MyCallHistory", R"(["s", 0, -5])", nullptr, 50, 0},
      {"MyCallHistory", R"(["s", -3, 7])", nullptr, 50, 7},
      {"MyCallHistory", R"(["s", 10000, 10000])", nullptr, 10000, 10000},
      {"MyCallHistory", R"(["s", 10001, 0])", "limit must be between 0 and 10000", 0, 0},
      {"MyCallHistory", R"(["s", 5, 4294967296])", "offset must be between 0 and 10000", 0, 0},
      {"GlobalIncidentLog", R"(["s", 0, 0])", nullptr, 0, 0},
      {"GlobalIncidentLog", R"(["s", -1, 0])", "limit must be between 0 and 10000", 0, 0},
      {"GlobalIncidentLog", R"(["s", 10, -1])", "offset must be between 0 and 10000", 0, 0},
      {"MyCancelCallHistory", R"(["s", 0, -1])", nullptr, 100, 0},
      {"MyCancelCallHistory", R"(["s", 20000, 0])", "limit must be between 0 and 10000", 0, 0},
      {"MyCallbackHistory", R"(["s", 0, 3])", nullptr, 0, 3},
      {"MyCallbackHistory", R"(["s", -5, 0])", "limit must be between 0 and 10000", 0, 0},
      {"MyCallbackHistory", R"(["s", 5, 9223372036854775807])",
       "offset must be between 0 and 10000", 0, 0},
  };
  // Maps each method to the fragment that identifies its list query, so one loop can count and
  // inspect the requests of all four.
  const std::map<std::string, std::string> listOf = {
      {"MyCallHistory", "commsCallsAssignedToAttorney("},
      {"GlobalIncidentLog", "commsCallsAssignedToAttorneys("},
      {"MyCancelCallHistory", "commsSharedMissedCalls("},
      {"MyCallbackHistory", "commsCallbacksByAttorney("}};
  for (const Case& c : cases) {
    // A page stored by an earlier row must not answer for a later one, or no request would be
    // there to inspect.
    app->cache().invalidate("");
    const std::string list = listOf.at(c.method);
    const std::size_t before = sent(list);
    auto out = call(c.method, c.args);
    // A refusal has to come before the gateway is asked, so besides the wording the request count
    // must not have moved.
    if (c.refusal) {
      EXPECT_EQ(out.status, bind::CallOutcome::Status::Failed) << c.method << c.args;
      EXPECT_EQ(out.text, c.refusal) << c.method << c.args;
      EXPECT_EQ(sent(list), before) << c.method << c.args;
    } else {
      ASSERT_TRUE(out.ok()) << c.method << c.args << out.text;
      EXPECT_EQ(out.text, "[]");
      // Compares what was really sent, after defaults were filled in, not what the caller passed.
      EXPECT_EQ(varsOf(list)["limit"], c.limit) << c.method << c.args;
      EXPECT_EQ(varsOf(list)["offset"], c.offset) << c.method << c.args;
    }
  }

  // Counts every request to the server, not one query, so that a stray lookup made before the
  // refusal would be noticed too.
  const std::size_t before = gw.server().requests().size();
  for (const char* method :
       {"MyCallHistory", "GlobalIncidentLog", "MyCancelCallHistory", "MyCallbackHistory"}) {
    // In turn: a text for a number, a fraction, a null offset, a null start time and an argument
    // too few. None is converted or given a default.
    for (const char* args : {R"(["s", "5", 0])", R"(["s", 1.5, 0])", R"(["s", 5, null])",
                             R"([null, 5, 0])", R"(["s", 5])"}) {
      // BadArguments is kept apart from the Failed status above: Failed is for numbers of the
      // right type that are out of range, this one for arguments that do not fit the method at
      // all.
      EXPECT_EQ(call(method, args).status, bind::CallOutcome::Status::BadArguments)
          << method << args;
    }
  }
  EXPECT_EQ(gw.server().requests().size(), before);
}

}  // namespace
}  // namespace qrv
