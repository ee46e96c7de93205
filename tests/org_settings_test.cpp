// The organisation's name, tones and inactivity settings.
#include <gtest/gtest.h>

#include "support/area_fixture.hpp"

namespace qrv {
namespace {

using namespace test;

// Each test starts signed in, with the gateway placing the user in org-1. A later answer for the
// same query text replaces this one.
class OrgSettingsTest : public AreaTest {
 protected:
  void SetUp() override {
    AreaTest::SetUp();
    signIn();
    answer("organizationID", {{"user", {{"id", kUserID}, {"organizationID", "org-1"}}}});
  }
};

TEST_F(OrgSettingsTest, TonesTakeTheLastActiveSecureAssetOfEachKey) {
  answer(
      "adminMediaAssetsByOrganization",
      {{"adminMediaAssetsByOrganization",
        {{{"assetKey", "incoming_call_tone"},
          {"filePath", "https://cdn/a.wav"},
          {"isActive", true}},
         {{"assetKey", "IncomingCallTone"},
          {"filePath", " https://cdn/b.wav "},
          {"isActive", true}},
         {{"assetKey", "incomingcalltone"}, {"filePath", "https://cdn/c.wav"}, {"isActive", false}},
         {{"assetKey", "incoming_call_tone"}, {"filePath", "  "}, {"isActive", true}},
         {{"assetKey", "LOGOUT_WARNING_TONE"},
          {"filePath", "http://127.0.0.1:8080/w.wav"},
          {"isActive", true}},
         {{"assetKey", "logout_warning_tone"},
          {"filePath", "http://tones.example/w.wav"},
          {"isActive", true}},
         {{"assetKey", "other"}, {"filePath", "https://cdn/o.wav"}, {"isActive", true}}}}});
  EXPECT_EQ(
      call("GetConsultantPanelTones", "[]").text,
      R"({"incomingCallToneUrl":"https://cdn/b.wav","logoutWarningToneUrl":"http://127.0.0.1:8080/w.wav"})");
  EXPECT_EQ(varsOf("adminMediaAssetsByOrganization"), (json{{"o", "org-1"}}));
  // The organisation is read once per session.
  ASSERT_TRUE(call("GetConsultantPanelTones", "[]").ok());
  EXPECT_EQ(sent("organizationID"), 1u);

  // Logging out must drop the remembered organisation. Otherwise the next sign-in would still use
  // org-1 and never see the blank id, which counts as no organisation.
  app->Logout();
  signIn();
  answer("organizationID", {{"user", {{"id", kUserID}, {"organizationID", "  "}}}});
  EXPECT_EQ(call("GetConsultantPanelTones", "[]").text, "could not resolve attorney organization");
}

TEST_F(OrgSettingsTest, TheNameIsAskedForUntilOneIsFound) {
  answer("organization { name }", {{"user", {{"organization", nullptr}}}});
  // An empty name is not remembered, so two calls send two requests. The third finds a name, which
  // is trimmed and kept, so the fourth sends nothing and the count stays at 3.
  EXPECT_EQ(areas().orgSettings.OrgName(), "");
  EXPECT_EQ(areas().orgSettings.OrgName(), "");
  EXPECT_EQ(sent("organization { name }"), 2u);
  answer("organization { name }", {{"user", {{"organization", {{"name", " Acme Legal "}}}}}});
  EXPECT_EQ(areas().orgSettings.OrgName(), "Acme Legal");
  EXPECT_EQ(areas().orgSettings.OrgName(), "Acme Legal");
  EXPECT_EQ(sent("organization { name }"), 3u);
  app->Logout();
  EXPECT_EQ(app->session().orgName, "");
}

TEST_F(OrgSettingsTest, InactivitySettingsDefaultToNothing) {
  // Nulls from the gateway reach the page as 0 and an empty string, so the page gets the same
  // three members whether or not anything is configured.
  answer("consultantInactivityDurationSeconds",
         {{"consultantInactivityDurationSeconds", nullptr},
          {"consultantInactivityAlertMessage", nullptr},
          {"consultantInactivityAlertDurationSeconds", nullptr}});
  EXPECT_EQ(call("GetConsultantInactivitySettings", "[]").text,
            R"({"inactivityDurationSeconds":0,"alertMessage":"","alertDurationSeconds":0})");
  answer("consultantInactivityDurationSeconds",
         {{"consultantInactivityDurationSeconds", 900},
          {"consultantInactivityAlertMessage", "  Still there?  "},
          {"consultantInactivityAlertDurationSeconds", 60}});
  EXPECT_EQ(
      call("GetConsultantInactivitySettings", "[]").text,
      R"({"inactivityDurationSeconds":900,"alertMessage":"Still there?","alertDurationSeconds":60})");
  answer("commsNotifyConsultantSessionExpiry", {{"commsNotifyConsultantSessionExpiry", true}});
  EXPECT_EQ(call("NotifyConsultantSessionExpiry", "[]").text, "true");
}

}  // namespace
}  // namespace qrv
