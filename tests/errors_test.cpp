#include <gtest/gtest.h>
#include <re2/re2.h>

#include "app/app.hpp"
#include "app/errors.hpp"
#include "app/scrub.hpp"

namespace qrv {
namespace {

bool isReference(const std::string& r) { return RE2::FullMatch(r, R"(QRV-[A-Z2-7]{6})"); }

TEST(UserErrors, TransportFailureBecomesTheOfflineSentence) {
  Error e = transportUserError({TransportFault::Cause::ConnectionRefused, "dial: refused", true},
                               "your sign-in", false);
  ASSERT_TRUE(e.user);
  EXPECT_EQ(e.user->kind, ErrorKind::Offline);
  EXPECT_TRUE(e.user->retryable);
  EXPECT_EQ(e.user->message,
            "We couldn't reach Quorvel, so your sign-in didn't go through. Check your internet "
            "connection and try again — nothing has been lost.");
  EXPECT_TRUE(isReference(e.user->reference)) << e.user->reference;
  EXPECT_EQ(e.text, e.user->message + " (ref " + e.user->reference + ")");
}

TEST(UserErrors, MessageFamilies) {
  struct Case {
    ErrorKind kind;
    const char* what;
    bool read;
    const char* message;
    bool retryable;
  };
  const Case cases[] = {
      {ErrorKind::Auth, " ", true,
       "Your session has expired, so this couldn't be loaded. Sign in again.", false},
      {ErrorKind::Auth, "", false,
       "Your session has ended, so that request couldn't be completed. Please sign in again.",
       false},
      {ErrorKind::Permission, "the call queue", true,
       "Your account doesn't have access to the call queue. Ask an administrator to check your "
       "access.",
       false},
      {ErrorKind::Permission, "x", false,
       "Your account doesn't have permission to do this. Ask your administrator to check your "
       "access.",
       false},
      {ErrorKind::Server, "the call queue", false,
       "Something went wrong on our side and the call queue didn't finish. Please try again in a "
       "moment — our team has been notified.",
       true},
      {ErrorKind::Timeout, "the call queue", true,
       "Quorvel is taking longer than usual to respond, so the call queue couldn't be loaded. Try "
       "again in a moment.",
       true},
      {ErrorKind::Unknown, "", true, "Something went wrong, so this couldn't be loaded. Try again.",
       true},
      {ErrorKind::Unknown, "", false,
       "Something went wrong and that request didn't finish. Please try again.", true},
  };
  for (const auto& c : cases) {
    const Message m = messageFor(c.kind, c.what, c.read);
    EXPECT_EQ(m.text, c.message);
    EXPECT_EQ(m.retryable, c.retryable) << c.message;
  }
}

TEST(UserErrors, GatewayDecisions) {
  struct Case {
    const char* message;
    const char* code;
    // Either a plain text, or a kind for a UserError.
    const char* plain;
    ErrorKind kind;
  };
  const Case cases[] = {
      {"Invalid email or password", "", "That email or password is not correct.", {}},
      {"User not found.", "", "That email or password is not correct.", {}},
      {"ACCOUNT NOT FOUND!", "", "That email or password is not correct.", {}},
      {"Case not found", "", "Case not found.", {}},
      {"the case is already closed", "", "The case is already closed.", {}},
      {"CALL_ENDED", "", "CALL_ENDED", {}},
      {"CALL_ALREADY_ANSWERED", "CONFLICT", "CALL_ALREADY_ANSWERED", {}},
      {"Email is required", "BAD_USER_INPUT", nullptr, ErrorKind::Server},
      {"status: must be one of ringing, accepted",
       "CONFLICT",
       "Status: must be one of ringing, accepted.",
       {}},
      {"status: must be one of ringing, accepted", "", nullptr, ErrorKind::Unknown},
      {"forbidden", "", nullptr, ErrorKind::Permission},
      {"You are not allowed to edit this case", "", "You are not allowed to edit this case.", {}},
      {"the callId is wrong here", "", nullptr, ErrorKind::Unknown},
      {"your iPhone is not supported", "", "Your iPhone is not supported.", {}},
      {"sql: no rows in result set", "", nullptr, ErrorKind::Server},
      {"insert violates fk_attorney_presence_attorney", "", nullptr, ErrorKind::Permission},
      {"   ", "", nullptr, ErrorKind::Unknown},
      {"Cannot query field \"x\" on type \"Query\".", "GRAPHQL_VALIDATION_FAILED", nullptr,
       ErrorKind::Server},
      {"ébauche refusée par le greffe", "", "Ébauche refusée par le greffe.", {}},
      {"straße ist gesperrt", "", "Straße ist gesperrt.", {}},
  };
  for (const auto& c : cases) {
    const Error e = gatewayErrorWithCode(c.message, c.code, "the case", true);
    if (c.plain) {
      EXPECT_FALSE(e.user) << c.message;
      EXPECT_EQ(e.text, c.plain) << c.message;
    } else {
      ASSERT_TRUE(e.user) << c.message << " gave " << e.text;
      EXPECT_EQ(e.user->kind, c.kind) << c.message;
    }
  }
  const Error coded = gatewayErrorWithCode("Email is required", "BAD_USER_INPUT", "", false);
  EXPECT_EQ(coded.user->raw, "Email is required [code BAD_USER_INPUT]");
}

TEST(UserErrors, ProseLimits) {
  const std::string at280 = "a" + std::string(278, 'x') + " c";  // 281 bytes with the space
  EXPECT_FALSE(readsAsProseAllowingColon(at280, false));
  EXPECT_TRUE(readsAsProseAllowingColon(at280.substr(1), false));
  EXPECT_FALSE(readsAsProseAllowingColon("set case_id please", false));
  EXPECT_TRUE(readsAsProseAllowingColon("set “case_id” please", false));
  EXPECT_FALSE(readsAsProseAllowingColon("see 123e4567-e89b-12d3-a456-426614174000 now", false));
  EXPECT_FALSE(readsAsProseAllowingColon("failed in handler.go today", false));
  EXPECT_FALSE(readsAsProseAllowingColon("contact https://example.com now", false));
  EXPECT_FALSE(readsAsProseAllowingColon("MySQL error 1062 happened", false));
}

TEST(UserErrors, ReadOrWrite) {
  const std::pair<const char*, bool> cases[] = {
      {"query { me }", true},        {"  { me }", true},          {"query", true},
      {"query($id:ID!){ x }", true}, {"queryX { me }", false},    {"mutation { logout }", false},
      {"# c\n query { me }", true},  {"# only a comment", false}, {"subscription { x }", false}};
  for (const auto& [doc, read] : cases) EXPECT_EQ(operationOfQuery(doc), read) << doc;
  EXPECT_TRUE(operationOfMethod(" get "));
  EXPECT_TRUE(operationOfMethod("HEAD"));
  EXPECT_FALSE(operationOfMethod("POST"));
}

TEST(UserErrors, RawStoreKeepsTheNewest128WithoutSecrets) {
  auto app = App::NewApp();
  const std::string secretJWT = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.c2lnbmF0dXJlMTIz";
  Error first =
      newUserError(ErrorKind::Server, "x", true,
                   "POST failed: Authorization: Bearer abc.def token=s3cret&x=1 " + secretJWT);
  const std::string ref = first.user->reference;
  const std::string raw = app->RawErrorForReference("  " + ref + " ");
  EXPECT_EQ(raw, "POST failed: Authorization: Bearer [redacted] token=[redacted]&x=1 [jwt]");
  EXPECT_EQ(raw.find("s3cret"), std::string::npos);

  Error big = newUserError(ErrorKind::Server, "x", true, std::string(4095, 'a') + "é");
  EXPECT_EQ(app->RawErrorForReference(big.user->reference), std::string(4095, 'a'));

  for (int i = 0; i < 127; ++i) (void)newUserError(ErrorKind::Server, "x", true, "r");
  EXPECT_EQ(app->RawErrorForReference(ref), "");  // the 129th evicted the first
  EXPECT_EQ(app->RawErrorForReference(big.user->reference), std::string(4095, 'a'));
  EXPECT_EQ(app->RawErrorForReference("   "), "");
}

TEST(UserErrors, QuotedLikeGo) {
  EXPECT_EQ(quoteText("say \"hi\"\n\t\x01 é"), "\"say \\\"hi\\\"\\n\\t\\x01 é\"");
  EXPECT_EQ(quoteText("\xff"), "\"\\xff\"");
  EXPECT_EQ(quoteText("a\xE2\x80\xA8"
                      "b"),
            "\"a\\u2028b\"");
}

TEST(Scrub, RemovesTokensAndSecrets) {
  EXPECT_EQ(scrubCause("  password=hunter2&code=123456 x "),
            "password=[redacted]&code=[redacted] x");
  EXPECT_EQ(scrubCause("bearer eyJabc"), "Bearer [redacted]");
  EXPECT_EQ(scrubCause("api_key=k1 apikey=k2 otp=9 pin=1 secret=s"),
            "api_key=[redacted] apikey=[redacted] otp=[redacted] pin=[redacted] secret=[redacted]");
}

TEST(Scrub, RedactsSecretMembersOfEchoedJson) {
  const std::pair<std::string, std::string> cases[] = {
      {R"(bad input {"password": "hunter2", "email":"a@b"})",
       R"(bad input {"password": "[redacted]", "email":"a@b"})"},
      {R"({"NewPassword":"p\"q","currentPassword":"old"})",
       R"({"NewPassword":"[redacted]","currentPassword":"[redacted]"})"},
      {R"({"refreshToken":"r1","accessToken":"a1","token":"t"})",
       R"({"refreshToken":"[redacted]","accessToken":"[redacted]","token":"[redacted]"})"},
      {R"({"code": 123456, "otp":"9"})", R"({"code": "[redacted]", "otp":"[redacted]"})"},
      {R"(message: "{\"password\":\"hunter2\"}")", R"(message: "{\"password\":\"[redacted]\"}")"},
      {R"({"email":"a@b","status":5})", R"({"email":"a@b","status":5})"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(scrubCause(in), want) << in;
}

}  // namespace
}  // namespace qrv
