// A call turned into its case, member and place; the member's documents; linking.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/errors.hpp"
#include "support/area_fixture.hpp"

namespace qrv {
namespace {

using namespace test;

// Builds a complete case and lets a test replace top-level members. A replaced member is swapped
// whole, not merged: overriding "user" with only a country also removes the e-mail, name and
// phone.
json caseAnswer(json overrides) {
  // The uneven spaces and the lower-case "us " are deliberate, since the expected results show
  // them tidied.
  json c = {{"id", "case-1"},
            {"title", "Stop on I-95"},
            {"status", "open"},
            {"incidentTypeID", "it-1"},
            {"incidentType", {{"id", "it-1"}, {"code", "traffic_stop"}}},
            {"user",
             {{"id", "m-1"},
              {"email", "ana@example.com"},
              {"displayName", "Ana  Maria   Ruiz"},
              {"phoneE164", " +15550001 "},
              {"countryISO2", "CA"}}},
            {"jurisdiction",
             {{"id", "j-1"}, {"name", "Miami"}, {"region", "FL"}, {"countryISO2", "us "}}}};
  // An argument written as {} arrives as a JSON null, and update() throws on anything but an
  // object.
  if (overrides.is_object()) c.update(overrides);
  return c;
}

class CallContextTest : public AreaTest {
 protected:
  // Prepares a signed-in session in which call c-1 leads to case-1. Tests replace single answers
  // afterwards, so what is set here is only the starting point.
  void SetUp() override {
    AreaTest::SetUp();
    signIn();
    answerComms("/api/calls/context", R"({"callId":"c-1","caseId":" case-1 "})");
    // Answers are picked by a fragment of the query text. This one serves the case details, the
    // next the query that asks for the type code alone, so the two codes can be changed
    // separately.
    answer("incidentType { id code }", {{"case", caseAnswer({})}});
    answer("incidentType { code } } }", {{"case", {{"incidentType", {{"code", "traffic_stop"}}}}}});
    answer("caseIncidentForm(", {{"caseIncidentForm", json::array()}});
  }
};

TEST_F(CallContextTest, ContextJoinsCaseMemberAndPlace) {
  // Goes through the binding by method name with JSON arguments, as opposed to the direct calls
  // below. The padded id must be trimmed before it is used.
  auto out = call("GetCallContext", R"([" c-1 "])");
  ASSERT_TRUE(out.ok()) << out.text;
  // Comparing the whole text also pins the order of the fields. "Ana  Maria   Ruiz" splits at the
  // first word into "Ana" and "Maria Ruiz", with runs of spaces reduced to one. The country is the
  // place's "us ", upper-cased, and not the member's "CA".
  EXPECT_EQ(
      out.text,
      R"({"callId":"c-1","caseId":"case-1","caseTitle":"Stop on I-95","caseStatus":"open","incidentTypeId":"it-1","incidentTypeCode":"traffic_stop","memberIncidentTypeCode":"traffic_stop","memberFirstName":"Ana","memberLastName":"Maria Ruiz","memberEmail":"ana@example.com","memberPhone":"+15550001","callCountryIso2":"US","city":"Miami","state":"FL"})");
  // A second read within the cache's time sends nothing.
  const std::size_t asked = commsRequests("/api/calls/context").size();
  // The unpadded id finds the entry stored for " c-1 ", so trimming comes before the key is built.
  ASSERT_TRUE(areas().callContext.GetCallContext("c-1").ok());
  EXPECT_EQ(commsRequests("/api/calls/context").size(), asked);
  EXPECT_EQ(areas().callContext.GetCallContext("  ").error().text, "callID is required");
}

TEST_F(CallContextTest, CaseFieldsFollowTheirRules) {
  struct Case {
    const char* name;
    json overrides;
    std::string field;
    std::string want;
  };
  // Each row changes one part of the case and names the single output field that must follow. In
  // the last, "  Cher " is all first name, which leaves the last name empty.
  const Case cases[] = {
      {"member country when the place has none",
       {{"jurisdiction", {{"name", "X"}}}, {"user", {{"countryISO2", "ca"}}}},
       "callCountryIso2",
       "CA"},
      {"type id from the type",
       {{"incidentTypeID", nullptr}, {"incidentType", {{"id", "it-9"}, {"code", "c"}}}},
       "incidentTypeId",
       "it-9"},
      {"no display name", {{"user", {{"displayName", nullptr}}}}, "memberFirstName", ""},
      {"one word", {{"user", {{"displayName", "  Cher "}}}}, "memberLastName", ""},
  };
  for (const Case& c : cases) {
    // Every row reads c-1, so without a clear the first row's context would answer for the rest.
    app->cache().invalidate("");
    answer("incidentType { id code }", {{"case", caseAnswer(c.overrides)}});
    auto out = call("GetCallContext", R"(["c-1"])");
    ASSERT_TRUE(out.ok()) << out.text;
    EXPECT_EQ(json::parse(out.text)[c.field], c.want) << c.name;
  }
  app->cache().invalidate("");
  // A case the gateway does not return is no error: the id learnt from the comms service stays,
  // and the fields taken from the case are empty.
  answer("incidentType { id code }", {{"case", nullptr}});
  const json empty = json::parse(call("GetCallContext", R"(["c-1"])").text);
  EXPECT_EQ(empty["caseId"], "case-1");
  EXPECT_EQ(empty["memberEmail"], "");
}

TEST_F(CallContextTest, ACaselessCallIsAskedAboutAgainSoon) {
  answerComms("/api/calls/context", R"({"callId":"c-2","caseId":""})");
  auto ctx = areas().callContext.GetCallContext("c-2");
  ASSERT_TRUE(ctx.ok());
  EXPECT_EQ(ctx.value().caseId, "");
  // A call may be given its case at any moment, so the empty answer lives ten seconds at most.
  // With a case, the context has over 290 s left and the call's case over 1790 s, as checked
  // below.
  EXPECT_LE(*app->cache().timeLeft("callCtx:c-2"), std::chrono::seconds(10));
  EXPECT_LE(*app->cache().timeLeft("callCase:c-2"), std::chrono::seconds(10));
  answerComms("/api/calls/context", R"({"callId":"c-1","caseId":"case-1"})");
  ASSERT_TRUE(areas().callContext.GetCallContext("c-1").ok());
  EXPECT_GT(*app->cache().timeLeft("callCtx:c-1"), std::chrono::seconds(290));
  EXPECT_GT(*app->cache().timeLeft("callCase:c-1"), std::chrono::seconds(1790));
}

TEST_F(CallContextTest, ConcurrentLoadsShareOneRequestPerCall) {
  // The delay keeps the first request open long enough for the other threads to arrive during it.
  gw.on("/api/calls/context", [](const json&, const FakeRequest&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return FakeReply::json(R"({"caseId":"case-1"})");
  });
  std::vector<std::jthread> pages;
  std::atomic<int> failures{0};
  for (int i = 0; i < 12; ++i)
    pages.emplace_back([&, i] {
      // Twelve threads over three ids put four on each call, and all three calls lead to case-1.
      // That is why three comms requests but only one case query are expected.
      auto ctx = areas().callContext.GetCallContext("c-" + std::to_string(i % 3));
      if (!ctx.ok() || ctx.value().memberFirstName != "Ana") ++failures;
    });
  // Destroying a std::jthread joins it, so the counts below are read after the last thread has
  // finished.
  pages.clear();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(commsRequests("/api/calls/context").size(), 3u);
  EXPECT_EQ(sent("incidentType { id code }"), 1u);  // the calls share their case's details
}

TEST_F(CallContextTest, ASeededCaseSkipsTheCommsService) {
  // Both ids are padded, yet the lookup for "c-5" must find the pair: seeding trims as reading
  // does.
  areas().callContext.seedCallCase(" c-5 ", " case-1 ");
  ASSERT_TRUE(areas().callContext.GetCallContext("c-5").ok());
  EXPECT_TRUE(commsRequests("/api/calls/context").empty());
}

TEST_F(CallContextTest, TheTypeChosenOnTheCaseShowsAtTheNextLoad) {
  ASSERT_TRUE(areas().callContext.GetCallContext("c-1").ok());
  // Only the contexts are dropped. The new code can then show up only if the type query is sent
  // again when the context is rebuilt.
  app->cache().invalidate("callCtx:");
  answer("incidentType { code } } }", {{"case", {{"incidentType", {{"code", "dui"}}}}}});
  EXPECT_EQ(areas().callContext.GetCallContext("c-1").value().memberIncidentTypeCode, "dui");
}

TEST_F(CallContextTest, IdsAreEncodedAndFailuresClassified) {
  // A raw "&" would start another query parameter and "#" would cut the address short. "é" is two
  // bytes in UTF-8, hence %C3%A9.
  ASSERT_TRUE(areas().callContext.GetCallContext("a&b #é").ok());
  EXPECT_EQ(commsRequests("/api/calls/context").back().path,
            "/api/calls/context?callId=a%26b%20%23%C3%A9");
  for (auto [status, kind] : {std::pair{404, ErrorKind::Unknown}, {500, ErrorKind::Server}}) {
    // Starts each status from an empty cache, so that the failing request is really sent.
    app->cache().invalidate("");
    answerComms("/api/calls/context", "nope", status);
    auto r = areas().callContext.GetCallContext("c-1");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().user->kind, kind);
    EXPECT_NE(r.error().text.find("this call"), std::string::npos) << r.error().text;
    // rfind with position 0 matches only at the very start, so this is a starts-with test: the raw
    // text must open with "call context: 404" or "call context: 500".
    EXPECT_EQ(r.error().user->raw.rfind("call context: " + std::to_string(status), 0), 0u);
  }
}

TEST_F(CallContextTest, DocumentsAndTheirFieldsShareOneRequest) {
  answerComms(
      "/api/calls/member-documents",
      R"({"documents":[{"id":"d1","docType":"drivers_license","sizeBytes":2048,"documentTypeSort":1}],
                  "fields":[{"name":"plate","value":"ABC123","fieldSort":2}]})");
  // Two methods read different halves of the same reply, so whichever comes second must find it
  // already loaded.
  auto docs = call("MemberDocuments", R"(["c-1"])");
  auto fields = call("MemberDocumentFields", R"(["c-1"])");
  ASSERT_TRUE(docs.ok() && fields.ok()) << docs.text << fields.text;
  EXPECT_EQ(json::parse(docs.text)[0]["sizeBytes"], 2048);
  EXPECT_EQ(json::parse(fields.text)[0]["value"], "ABC123");
  EXPECT_EQ(commsRequests("/api/calls/member-documents").size(), 1u);
  EXPECT_EQ(areas().callContext.MemberDocuments(" ").error().text, "missing callId");
}

TEST_F(CallContextTest, LinkingIsDoneAsTheSignedInAttorney) {
  answer("linkCallToCase", {{"linkCallToCase", true}});
  // A blank attorney id, like the null below, stands for the signed-in attorney and is filled in
  // before sending.
  ASSERT_TRUE(call("LinkCallToCase", R"(["c-1", "case-1", "   "])").ok());
  EXPECT_EQ(varsOf("linkCallToCase")["input"]["attorneyID"], kAttorneyID);
  ASSERT_TRUE(call("LinkCallToCase", R"(["c-1", "case-1", null])").ok());
  EXPECT_EQ(varsOf("linkCallToCase")["input"]["attorneyID"], kAttorneyID);

  // Counted beforehand to show that another attorney's id is refused before anything reaches the
  // gateway.
  const std::size_t before = sent("linkCallToCase");
  auto other = call("LinkCallToCase", R"(["c-1", "case-1", "someone-else"])");
  EXPECT_EQ(other.status, bind::CallOutcome::Status::Failed);
  EXPECT_EQ(other.text, "You can only file this as the signed-in attorney.");
  EXPECT_EQ(sent("linkCallToCase"), before);

  // A link drops what was known about the call.
  ASSERT_TRUE(areas().callContext.GetCallContext("c-1").ok());
  ASSERT_TRUE(call("LinkCallToCase", R"(["c-1", "case-1", null])").ok());
  EXPECT_FALSE(app->cache().get("callCtx:c-1"));
  EXPECT_FALSE(app->cache().get("callCase:c-1"));
}

TEST_F(CallContextTest, CasesAndTheirCallsAreReadAsAnswered) {
  // A null title and the members left out altogether both come back as empty strings, so each row
  // has the same fields.
  answer("casesByUser", {{"casesByUser", {{{"id", "case-1"}, {"title", nullptr}}}}});
  EXPECT_EQ(call("MemberCases", R"([" m-1 "])").text,
            R"([{"id":"case-1","title":"","status":"","incidentTypeID":"","createdAt":""}])");
  // The extra parentheses are needed: the preprocessor would split the macro's arguments at the
  // comma inside the braces.
  EXPECT_EQ(varsOf("casesByUser"), (json{{"u", "m-1"}}));
  answer("commsCallsByCase", {{"commsCallsByCase", nullptr}});
  // A null list passes through as null and is not turned into an empty one.
  EXPECT_EQ(call("CallsByCase", R"(["case-1"])").text, "null");
  EXPECT_EQ(call("MemberCases", R"([""])").text, "userID is required");
  EXPECT_EQ(call("CallsByCase", R"([" "])").text, "caseID is required");
}

}  // namespace
}  // namespace qrv
