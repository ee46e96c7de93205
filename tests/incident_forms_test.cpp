// Incident types and fields by country, submitting and reading forms, the confirmed type, the
// filed-form count and case reports.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/area_fixture.hpp"

namespace qrv {
namespace {

using namespace test;

json confirmField() {
  return {{"id", "f-confirm"},
          {"name", "other"},
          {"label", "CONFIRM INCIDENT TYPE"},
          {"options",
           {{{"id", "o-1"}, {"optionValue", " dui "}},
            {{"id", "o-2"}, {"optionValue", "traffic_stop"}}}}};
}

class IncidentFormsTest : public AreaTest {
 protected:
  void SetUp() override {
    AreaTest::SetUp();
    signIn();
    answer("attorneyCountries", {{"attorneyCountries", {" us "}}});
    answer("adminIncidentTypeList",
           {{"adminIncidentTypeList",
             {{{"id", "t1"}, {"code", "dui"}, {"translations", {{{"name", "Drunk driving"}}}}},
              {{"id", "t2"}, {"code", "stop"}, {"translations", {{{"name", "  "}}}}},
              {{"id", "t3"}, {"code", "other"}, {"translations", nullptr}}}}});
    answer("incidentFormFieldList", {{"incidentFormFieldList", {confirmField()}}});
  }
};

TEST_F(IncidentFormsTest, TypesAndFieldsFollowThePrimaryCountry) {
  EXPECT_EQ(
      call("ListIncidentTypes", "[]").text,
      R"([{"id":"t1","code":"dui","label":"Drunk driving"},{"id":"t2","code":"stop","label":"stop"},{"id":"t3","code":"other","label":"other"}])");
  EXPECT_EQ(varsOf("adminIncidentTypeList"), (json{{"country", "US"}}));
  EXPECT_TRUE(app->cache().get("incidentTypes:v1:US"));
  // A blank country is the primary country's list, from the same entry.
  const std::size_t before = sent("adminIncidentTypeList");
  ASSERT_TRUE(call("ListIncidentTypesForCall", R"([" "])").ok());
  EXPECT_EQ(sent("adminIncidentTypeList"), before);
  ASSERT_TRUE(call("ListIncidentTypesForCall", R"([" gb "])").ok());
  EXPECT_EQ(varsOf("adminIncidentTypeList"), (json{{"country", "GB"}}));
  EXPECT_TRUE(app->cache().get("incidentTypes:call:v2:GB"));

  ASSERT_TRUE(call("ListIncidentFormFieldsForCall", R"([" org-1 ", "mx"])").ok());
  EXPECT_EQ(varsOf("incidentFormFieldList"),
            (json{{"activeOnly", true}, {"organizationId", "org-1"}, {"country", "MX"}}));
  EXPECT_TRUE(app->cache().get("incidentFields:call:v2:org-1:MX"));

  // Two countries: no primary one.
  app->cache().invalidate("");
  answer("attorneyCountries", {{"attorneyCountries", {"US", "CA"}}});
  ASSERT_TRUE(call("ListIncidentTypes", "[]").ok());
  EXPECT_EQ(varsOf("adminIncidentTypeList"), (json{{"country", nullptr}}));
  EXPECT_TRUE(app->cache().get("incidentTypes:v1:-"));
  ASSERT_TRUE(call("ListIncidentFormFields", R"([""])").ok());
  EXPECT_EQ(varsOf("incidentFormFieldList"), (json{{"activeOnly", true}, {"country", nullptr}}));
  EXPECT_TRUE(app->cache().get("incidentFields::"));
}

TEST_F(IncidentFormsTest, FieldsKeepWhatTheGatewayLeftOut) {
  answer("incidentFormFieldList", {{"incidentFormFieldList",
                                    {{{"id", "f1"},
                                      {"name", "notes"},
                                      {"placeholder", nullptr},
                                      {"description", "Say more"},
                                      {"isRequired", true},
                                      {"sortOrder", 3},
                                      {"fieldType", nullptr},
                                      {"options", nullptr}}}}});
  EXPECT_EQ(
      call("ListIncidentFormFields", R"(["org-2"])").text,
      R"([{"id":"f1","fieldTypeId":"","name":"notes","label":"","description":"Say more","isRequired":true,"sortOrder":3,"isActive":false,"options":null}])");
}

TEST_F(IncidentFormsTest, SubmissionsAreFiledAsTheSignedInAttorney) {
  answer("submitIncidentForm", {{"submitIncidentForm",
                                 {{{"id", "a1"},
                                   {"caseID", "case-1"},
                                   {"fieldID", "f1"},
                                   {"valueText", "x"},
                                   {"selectedOptionIDs", nullptr}}}}});
  struct Case {
    const char* input;
    json wantAttorney;  // null: the submission is refused and nothing sent
  };
  const Case cases[] = {
      {R"({"caseID":"case-1","answers":[{"fieldID":"f1","valueText":"x","optionIDs":[]}]})",
       kAttorneyID},
      {R"({"caseID":"case-1","answeredByAttorneyID":"  "})", kAttorneyID},
      {R"({"caseID":"case-1","answeredByAttorneyID":")"
       "DE300000-0000-4000-8000-000000000042"
       R"("})",
       kAttorneyID},
      {R"({"caseID":"case-1","answeredByAttorneyID":"another-attorney"})", nullptr},
  };
  for (const Case& c : cases) {
    const std::size_t before = sent("submitIncidentForm");
    auto out = call("SubmitIncidentForm", std::string("[") + c.input + "]");
    if (c.wantAttorney.is_null()) {
      EXPECT_EQ(out.text, "You can only file this as the signed-in attorney.");
      EXPECT_EQ(sent("submitIncidentForm"), before);
      continue;
    }
    ASSERT_TRUE(out.ok()) << out.text;
    EXPECT_EQ(varsOf("submitIncidentForm")["input"]["answeredByAttorneyID"], c.wantAttorney);
  }
  EXPECT_EQ(varsOf("submitIncidentForm")["input"]["answers"], nullptr);
  EXPECT_EQ(
      json::parse(
          call(
              "SubmitIncidentForm",
              R"([{"caseID":"case-1","answers":[{"fieldID":"f1","valueText":"x","optionIDs":[]}]}])")
              .text)[0],
      json::parse(
          R"({"id":"a1","caseID":"case-1","fieldID":"f1","valueText":"x","selectedOptionIDs":null,"createdAt":"","updatedAt":""})"));
  EXPECT_EQ(varsOf("submitIncidentForm")["input"]["answers"],
            json::parse(R"([{"fieldID":"f1","valueText":"x"}])"));

  for (const char* bad :
       {R"(["case-1"])", R"([{"caseID":5}])", R"([{"caseID":"c","answers":[{"fieldID":1}]}])",
        R"([{"caseID":"c","answers":{}}])"})
    EXPECT_EQ(call("SubmitIncidentForm", bad).status, bind::CallOutcome::Status::BadArguments)
        << bad;
  EXPECT_EQ(call("SubmitIncidentForm", R"([{"caseID":"  "}])").text, "caseID is required");
}

TEST_F(IncidentFormsTest, ASubmissionDropsTheCasesAnswersAndTheCallsContext) {
  answer("submitIncidentForm", {{"submitIncidentForm", json::array()}});
  answer("caseIncidentForm(", {{"caseIncidentForm", json::array()}});
  ASSERT_TRUE(areas().incidentForms.GetCaseIncidentForm("case-1", "").ok());
  ASSERT_TRUE(areas().incidentForms.GetCaseIncidentForm("case-1", "c-1").ok());
  app->cache().set("callCtx:c-1", 1, std::chrono::seconds(60));
  app->cache().set("caseDetails:case-1", 1, std::chrono::seconds(60));
  ASSERT_TRUE(call("SubmitIncidentForm", R"([{"caseID":"case-1","callID":" c-1 "}])").ok());
  for (const char* key :
       {"caseForm:case-1:", "caseForm:case-1:c-1", "callCtx:c-1", "caseDetails:case-1"})
    EXPECT_FALSE(app->cache().get(key)) << key;
}

TEST_F(IncidentFormsTest, TheConfirmedTypePrefersThisCallsAnswer) {
  struct Case {
    const char* name;
    json answers;
    std::string want;
  };
  auto answerOf = [](const char* call, json options, json text) {
    json a = {{"id", "x"},
              {"caseID", "case-1"},
              {"fieldID", "f-confirm"},
              {"selectedOptionIDs", options}};
    if (call) a["callID"] = call;
    if (!text.is_null()) a["valueText"] = text;
    return a;
  };
  const Case cases[] = {
      {"this call's answer wins",
       {answerOf("c-2", {"o-2"}, nullptr), answerOf(" c-1 ", {"o-1"}, nullptr)},
       "dui"},
      {"another call's answer applies", {answerOf("c-2", {"o-2"}, nullptr)}, "traffic_stop"},
      {"an unknown option without text is ignored", {answerOf("c-1", {"o-9"}, nullptr)}, ""},
      {"text when no option", {answerOf(nullptr, nullptr, " stop ")}, "stop"},
  };
  for (const Case& c : cases) {
    app->cache().invalidate("");
    answer("caseIncidentForm(", {{"caseIncidentForm", c.answers}});
    EXPECT_EQ(areas().incidentForms.confirmedIncidentTypeForCall("case-1", "c-1"), c.want)
        << c.name;
  }
}

TEST_F(IncidentFormsTest, FiledFormsAreCountedAFewAtATime) {
  std::atomic<int> inFlight{0}, most{0};
  gw.on("caseIncidentForm(caseID:$c)", [&](const json& v, const FakeRequest&) {
    const int now = ++inFlight;
    int seen = most.load();
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    --inFlight;
    const std::string id = v["c"];
    if (id == "broken") return FakeReply::json("{}", 500);
    const bool filed = id.rfind("filed", 0) == 0;
    return FakeReply::json(
        gqlData({{"caseIncidentForm", filed ? json{{{"id", "a"}}} : json::array()}}));
  });
  EXPECT_EQ(areas().incidentForms.CountFiledForms(
                {" filed-1", "filed-1 ", "", "open-1", "broken", "filed-2"}),
            2);
  EXPECT_EQ(sent("caseIncidentForm(caseID:$c)"), 4u);

  std::vector<std::string> many;
  for (int i = 0; i < 200; ++i) many.push_back("filed-" + std::to_string(i));
  EXPECT_EQ(areas().incidentForms.CountFiledForms(many), 150);
  EXPECT_LE(most.load(), 6);
  EXPECT_EQ(areas().incidentForms.CountFiledForms({}), 0);
}

TEST_F(IncidentFormsTest, SettingTheTypeClearsOrSetsIt) {
  answer("updateCaseIncidentType", {{"updateCaseIncidentType", {{"id", "case-1"}}}});
  app->cache().set("callCtx:any", 1, std::chrono::seconds(60));
  ASSERT_TRUE(call("SetCaseIncidentType", R"([" case-1 ", "  "])").ok());
  EXPECT_EQ(varsOf("updateCaseIncidentType"),
            (json{{"id", "case-1"}, {"incidentTypeID", nullptr}}));
  EXPECT_FALSE(app->cache().get("callCtx:any"));
  EXPECT_EQ(call("SetCaseIncidentType", R"(["", "t1"])").text, "caseID is required");
}

TEST_F(IncidentFormsTest, CaseReportsSendOnlyWhatWasGiven) {
  answer("createCaseReport",
         {{"createCaseReport",
           {{"id", "r1"}, {"caseID", "case-1"}, {"callID", nullptr}, {"attestation", false}}}});
  auto out = call("CreateCaseReport", R"([{"caseID":"case-1","attestation":false}])");
  ASSERT_TRUE(out.ok()) << out.text;
  EXPECT_EQ(
      out.text,
      R"({"id":"r1","caseID":"case-1","callID":"","attorneyID":"","leoConductTypeID":"","lfrNotes":"","attestation":false,"createdAt":""})");
  EXPECT_EQ(varsOf("createCaseReport")["input"], (json{{"caseID", "case-1"},
                                                       {"attestation", false},
                                                       {"attorneyID", kAttorneyID},
                                                       {"dispositionTypeIDs", nullptr}}));
  EXPECT_EQ(call("CreateCaseReport", R"([{"caseID":"case-1","attorneyID":"someone"}])").text,
            "You can only file this as the signed-in attorney.");

  answer("leoConductTypes",
         {{"leoConductTypes", {{{"id", "l1"}, {"code", "ok"}, {"name", "Professional"}}}}});
  EXPECT_EQ(call("ListLeoConductTypes", "[false]").text,
            R"([{"id":"l1","code":"ok","name":"Professional"}])");
  EXPECT_EQ(varsOf("leoConductTypes"), (json{{"includeInactive", false}}));
}

}  // namespace
}  // namespace qrv
