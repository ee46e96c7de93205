// Voice and video credentials and the caption services.
#include <gtest/gtest.h>

#include "app/errors.hpp"
#include "support/area_fixture.hpp"

namespace qrv {
namespace {

using namespace test;

class MediaTest : public AreaTest {
 protected:
  // The base fixture is set up first because signing in and the canned answer build on it. A test
  // that needs another answer from this path sets its own over this one.
  void SetUp() override {
    AreaTest::SetUp();
    signIn();
    answerComms("/api/voice/jwt", R"({"token":"vt","identity":"","expiresIn":600})");
  }
  // With no matching request this gives an empty path, so the comparison fails with a readable
  // message instead of calling back() on an empty list.
  std::string lastPath(const std::string& prefix) const {
    auto reqs = commsRequests(prefix);
    return reqs.empty() ? std::string() : reqs.back().path;
  }
};

TEST_F(MediaTest, CredentialRequestsEncodeTheirValuesAndCapTheLifetime) {
  struct Case {
    const char* arg;   // the JSON argument as the page sends it
    std::string path;  // the request it makes
  };
  const std::string me = "/api/voice/jwt?identity=" + kAttorneyID;
  // The argument may be a bare number of seconds or an object. A lifetime of zero, below zero or
  // above an hour becomes 3600, so 86400 is cut to 3600 while 60 and 600 pass unchanged. A missing
  // or blank user becomes the attorney's id; any other is trimmed at the ends and then
  // percent-encoded as UTF-8, which turns "é" into %C3%A9.
  const Case cases[] = {
      {"600", me + "&ttl_seconds=600"},
      {R"({"user":"","ttlSeconds":0})", me + "&ttl_seconds=3600"},
      {R"({"user":"  ","ttlSeconds":-5})", me + "&ttl_seconds=3600"},
      {R"({"ttlSeconds":86400})", me + "&ttl_seconds=3600"},
      {R"({"user":" a&b #c é/x ","ttlSeconds":60})",
       "/api/voice/jwt?identity=a%26b%20%23c%20%C3%A9%2Fx&ttl_seconds=60"},
  };
  for (const Case& c : cases) {
    auto out = call("GetVonageClientCredentials", std::string("[") + c.arg + "]");
    ASSERT_TRUE(out.ok()) << c.arg << ": " << out.text;
    EXPECT_EQ(lastPath("/api/voice/jwt"), c.path) << c.arg;
  }
  // The answered identity wins over the asked one; the key for a missing profile is left out.
  answerComms("/api/voice/jwt", R"({"token":"vt","identity":"client:x","expiresIn":600})");
  EXPECT_EQ(call("GetVonageClientCredentials", "[0]").text,
            R"({"applicationId":"","user":"client:x","jwt":"vt"})");

  // These are turned down while the arguments are being read, with a status of their own: a string
  // or a boolean in place of the argument, a user that is not a string, and a fraction of a
  // second.
  for (const char* bad : {R"(["x"])", "[true]", R"([{"user":5}])", "[1.5]"})
    EXPECT_EQ(call("GetVonageClientCredentials", bad).status,
              bind::CallOutcome::Status::BadArguments)
        << bad;

  // This endpoint names its query parameter "user" instead of "identity" but has the same cap, so
  // 99999 is sent as 3600. The answer names no user, so the result carries the one that was asked
  // for.
  answerComms("/api/vonage/voice/jwt", R"({"token":"vj","applicationId":"app-1","expiresIn":1})");
  auto jwt = areas().media.GetVonageVoiceJwt(99999);
  ASSERT_TRUE(jwt.ok()) << jwt.error().text;
  EXPECT_EQ(lastPath("/api/vonage/voice/jwt"),
            "/api/vonage/voice/jwt?user=" + kAttorneyID + "&ttl_seconds=3600");
  EXPECT_EQ(jwt.value().applicationId, "app-1");
  EXPECT_EQ(jwt.value().user, kAttorneyID);
}

TEST_F(MediaTest, VoiceTokenFailuresCarryTheirStatusAndBody) {
  answerComms("/api/voice/jwt", "not allowed here", 403);
  auto r = areas().media.GetVonageClientCredentials({});
  ASSERT_FALSE(r.ok());
  ASSERT_TRUE(r.error().user);
  EXPECT_EQ(r.error().user->kind, ErrorKind::Permission);
  // The raw text joins the operation, the status with its reason phrase and the body, while the
  // 403 by itself decides the kind.
  EXPECT_EQ(r.error().user->raw, "voice token: 403 Forbidden: not allowed here");

  // However long the body, the kept raw text is capped.
  answerComms("/api/voice/jwt", std::string(100000, 'x'), 500);
  auto big = areas().media.GetVonageClientCredentials({});
  ASSERT_FALSE(big.ok());
  EXPECT_LE(big.error().user->raw.size(), 4096u);
  // The copy stored under the reference must be capped too, or the full body would stay in memory
  // there.
  EXPECT_LE(rawForReference(big.error().user->reference).size(), 4096u);

  // A 200 answer is not enough: an empty token is an error, and so is one of the wrong type.
  answerComms("/api/voice/jwt", R"({"token":"","identity":"x"})");
  EXPECT_EQ(areas().media.GetVonageClientCredentials({}).error().text,
            "failed to get voice token: missing token");
  answerComms("/api/voice/jwt", R"({"token":5})");
  EXPECT_FALSE(areas().media.GetVonageClientCredentials({}).ok());
}

TEST_F(MediaTest, ALoginWithoutAttorneyProfileGetsNoVoiceToken) {
  app->Logout();
  signIn({"attorney"}, "");
  // The count is taken before the call because earlier requests stay in the record; an equal count
  // afterwards proves that nothing was sent.
  const std::size_t before = commsRequests("/api/voice/jwt").size();
  EXPECT_EQ(
      call("GetVonageClientCredentials", "[0]").text,
      R"({"applicationId":"","user":")" + kUserID + R"(","jwt":"","noAttorneyProfile":true})");
  EXPECT_EQ(commsRequests("/api/voice/jwt").size(), before);
  // The older endpoint does not consult the profile.
  answerComms("/api/vonage/voice/jwt", R"({"token":"vj","applicationId":"a"})");
  EXPECT_TRUE(areas().media.GetVonageVoiceJwt(0).ok());

  // Without a session both calls fail with the same message, so the missing login is reported
  // ahead of the missing profile.
  app->Logout();
  EXPECT_EQ(areas().media.GetVonageVoiceJwt(0).error().text,
            "session not initialized: call SetSession first");
  EXPECT_EQ(areas().media.GetVonageClientCredentials({}).error().text,
            "session not initialized: call SetSession first");
}

TEST_F(MediaTest, VideoCredentialsSendEveryVariable) {
  answer("commsVideoRoomCredentials",
         {{"commsVideoRoomCredentials", {{"apiKey", "k"}, {"sessionId", "s"}, {"token", "t"}}}});
  EXPECT_EQ(call("GetVideoRoomCredentials", R"(["room-1", "", 0])").text,
            R"({"apiKey":"k","sessionId":"s","token":"t"})");
  // The empty role and the zero lifetime are sent as they are, neither dropped nor replaced by a
  // default.
  EXPECT_EQ(varsOf("commsVideoRoomCredentials"),
            (json{{"roomId", "room-1"}, {"role", ""}, {"ttlSec", 0}}));
}

TEST_F(MediaTest, CaptionsDegradeQuietly) {
  answerComms("/api/translate", R"({"text":"hola"})");
  EXPECT_EQ(areas().media.TranslateText("hello", "en", "es").value(), "hola");
  const json sentBody = json::parse(commsRequests("/api/translate").back().body);
  EXPECT_EQ(sentBody, (json{{"text", "hello"}, {"source", "en"}, {"target", "es"}}));
  EXPECT_EQ(commsRequests("/api/translate").back().header("content-type"), "application/json");
  // A server error, a body that is not JSON and an empty translation all give back the original
  // text as a success, so a caption is still shown.
  for (auto [body, status] : {std::pair{"{}", 500}, {"<html>", 200}, {R"({"text":""})", 200}}) {
    answerComms("/api/translate", body, status);
    auto r = areas().media.TranslateText("hello", "en", "es");
    ASSERT_TRUE(r.ok()) << body;
    EXPECT_EQ(r.value(), "hello");
  }

  const std::size_t before = commsRequests("/api/vonage/translation/unregister").size();
  // An empty id has nothing to unregister, so the call succeeds without a request. A 404 further
  // down counts as success too.
  EXPECT_TRUE(areas().media.UnregisterTranslation("").ok());
  EXPECT_EQ(commsRequests("/api/vonage/translation/unregister").size(), before);
  answerComms("/api/vonage/translation/unregister", "gone", 404);
  EXPECT_TRUE(areas().media.UnregisterTranslation("tr-1").ok());

  answerComms("/api/vonage/translation/register", R"({"callId":"tr-9"})");
  EXPECT_EQ(areas().media.RegisterTranslation("s", "st", "es").value(), "tr-9");
  // Registering does report its failure, unlike the calls above. Comparing rfind at position 0
  // tests only the start of the text, so the reason phrase after 503 is left open.
  answerComms("/api/vonage/translation/register", "", 503);
  auto failed = areas().media.RegisterTranslation("s", "st", "es");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().user->raw.rfind("register translation: 503 ", 0), 0u);
}

TEST(MediaOfflineTest, AnUnreachableCommsServiceFailsTheTranslation) {
  ScopedEnv env;
  // The address is set before the app is created, so it is in place whenever the app reads it.
  env.set("QRV_COMMS_URL", "http://127.0.0.1:9");  // nothing listens on the discard port
  auto app = App::NewApp();
  auto r = app->areas().media.TranslateText("hello", "en", "es");
  // No answer at all is treated differently from a bad one: instead of falling back to the
  // original text, the call fails as Offline. It gets that far without anyone having signed in.
  ASSERT_FALSE(r.ok());
  ASSERT_TRUE(r.error().user);
  EXPECT_EQ(r.error().user->kind, ErrorKind::Offline);
}

}  // namespace
}  // namespace qrv
