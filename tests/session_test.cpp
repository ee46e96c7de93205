/*
 * Drives sign-in, kept sessions, token renewal, sign-out and call readiness through App, against a
 * fake gateway in the same process and a headless shell that records events. The fixture gives
 * each test a new application, pointed at the gateway, with a plain attorney login scripted. A
 * test then registers the answers it needs, calls App, and compares the stored session, the events
 * and the requests that arrived. A later answer for the same operation has to take over from the
 * earlier one. The race tests use latches to hold an answer back while another call runs.
 */
#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "app/app.hpp"
#include "areas/areas.hpp"
#include "shell/headless.hpp"
#include "support/fake_gateway.hpp"

namespace qrv {
namespace {

using test::FakeGateway;
using test::FakeReply;
using test::FakeRequest;
using test::gqlData;
using test::gqlError;
using test::json;
using test::makeJWT;

const std::string kUser = "6f1c2a3b-0000-4000-8000-00000000aaaa";
// Differs from kUser, so a test can tell whether the attorney id came from the partner record or
// from the user.
const std::string kPartner = "de300000-0000-4000-8000-000000000042";

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app->Startup(shell);
    ASSERT_TRUE(app->SetGatewayURL(gw.url()).ok());
    // The default is an attorney with no partner record; a test that needs another login calls
    // answerLogin again before signing in.
    answerLogin(kUser, {"attorney"}, "");
  }
  // The gateway signs in `user` with `roles`; `partner` is its partner-attorney record, if any.
  void answerLogin(const std::string& user, const json& roles, const std::string& partner) {
    // The token's claims repeat the user and roles of the answer, so both sources agree unless a
    // test writes its own answer.
    const std::string access = makeJWT({{"sub", user}, {"roles", roles}});
    // Captures by copy, because the handler runs on later requests, when answerLogin's arguments
    // are gone.
    gw.on("login(", [=](const json&, const FakeRequest&) {
      return FakeReply::json(gqlData({{"login",
                                       {{"accessToken", access},
                                        {"refreshToken", "r-" + user},
                                        {"userID", user},
                                        {"roles", roles},
                                        {"otherSessionsRevoked", false}}}}));
    });
    // Without a partner the field is present and null, which is how the gateway says that there is
    // no record.
    gw.on("partnerAttorneyByUser", [=](const json&, const FakeRequest&) {
      return FakeReply::json(
          gqlData({{"partnerAttorneyByUser", partner.empty() ? json() : json{{"id", partner}}}}));
    });
  }
  std::vector<std::string> eventNames() const {
    std::vector<std::string> names;
    for (const auto& e : shell.events()) names.push_back(e.name);
    return names;
  }

  // Declared before the application and so destroyed after it: the gateway is still there while
  // App shuts down.
  FakeGateway gw;
  std::unique_ptr<App> app = App::NewApp();
  shell::HeadlessShell shell{{}};
};

// Roles are compared without regard to case or surrounding blanks, so " Attorney " gets in, while
// "member" is turned away.
TEST_F(SessionTest, RolesDecideWhoMaySignIn) {
  answerLogin(kUser, {" Attorney "}, kPartner);
  auto ok = app->LoginAttorney("a@b.c", "password1");
  ASSERT_TRUE(ok.ok()) << ok.error().text;
  EXPECT_EQ(ok.value().attorneyId, kPartner);
  EXPECT_EQ(app->attorneyProfile(), AttorneyProfile::Linked);
  // The whole list is compared, so a second event during sign-in would fail here too.
  EXPECT_EQ(eventNames(), std::vector<std::string>{"session:tokens"});
  EXPECT_EQ(json::parse(shell.events().back().payloadJson)["refreshToken"], "r-" + kUser);

  // Starts the refused sign-in from an empty session: tokens found afterwards could only have been
  // stored by the refusal itself.
  app->Logout();
  answerLogin("member-1", {"member"}, "");
  auto refused = app->LoginAttorney("m@b.c", "password1");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text,
            "This account isn't authorized for the Quorvel desktop app. It's for attorneys and "
            "support staff only.");
  EXPECT_EQ(app->session().jwt, "");
  EXPECT_EQ(app->session().refreshTok, "");
}

TEST_F(SessionTest, EmailIsTrimmedAndThePasswordSentAsTyped) {
  ASSERT_TRUE(app->LoginAttorney("  a@b.c \t", "  pass word  ").ok());
  const auto sent = json::parse(gw.requestsFor("login(").at(0).body);
  EXPECT_EQ(sent["variables"]["input"]["email"], "a@b.c");
  EXPECT_EQ(sent["variables"]["input"]["password"], "  pass word  ");
  // Compared character by character, line breaks and indentation included, so even a change of
  // layout in the mutation fails here.
  EXPECT_EQ(sent["query"],
            "mutation($input: LoginInput!) {\n  login(input: $input) {\n    accessToken\n    "
            "refreshToken\n    userID\n    roles\n    otherSessionsRevoked\n  }\n}");
}

TEST_F(SessionTest, BadInputIsRefusedBeforeAnythingIsSent) {
  struct Case {
    // Wrapped in a function so that calls with different result types fit one table, each giving
    // just its error text.
    std::function<std::string()> call;
    const char* text;
  };
  // Password length is measured without the outer blanks: "  abcdefg  " has 11 characters but only
  // 7 after trimming, so it is refused. The last two rows need an application without a session,
  // which is why nothing signs in first.
  const Case cases[] = {
      {[&] { return app->LoginAttorney("  ", "x").error().text; },
       "Enter your email and password."},
      {[&] { return app->LoginAttorney("a@b.c", "   ").error().text; },
       "Enter your email and password."},
      {[&] { return app->RequestLoginOtp(" ").error().text; }, "Enter your email address."},
      {[&] { return app->VerifyLoginOtp("a@b.c", " ").error().text; },
       "Enter your email and the code we sent you."},
      {[&] { return app->ResetPassword("  abcdefg  ").error().text; },
       "Your password must be at least 8 characters."},
      {[&] { return app->CreatePassword("1234567").error().text; },
       "Your password must be at least 8 characters."},
      {[&] { return app->SetSession("", "a", gw.url()).error().text; }, "missing jwt or gqlURL"},
      {[&] { return app->SessionAttorneyID().error().text; }, "not signed in"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.call(), c.text);
  // Counts from the start of the fixture, so this also shows that Startup and SetGatewayURL send
  // nothing.
  EXPECT_EQ(gw.server().count(), 0u);
}

TEST_F(SessionTest, WithoutAPartnerRecordTheUserIsTheAttorney) {
  auto r = app->LoginAttorney("a@b.c", "password1");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().attorneyId, kUser);
  // None means that the look-up was answered and found no record; before any look-up the profile
  // is Unknown.
  EXPECT_EQ(app->attorneyProfile(), AttorneyProfile::None);
}

TEST_F(SessionTest, AnswerWithoutAUserDoesNotKeepThePreviousAttorney) {
  ASSERT_TRUE(app->LoginAttorney("a@b.c", "password1").ok());
  // Neither source names a user: the token has no "sub" and userID is blank. Falling back on the
  // id stored by the first sign-in would file the new login under the previous attorney.
  gw.on("login(", [](const json&, const FakeRequest&) {
    return FakeReply::json(gqlData({{"login",
                                     {{"accessToken", makeJWT({{"roles", {"attorney"}}})},
                                      {"refreshToken", "r"},
                                      {"userID", ""},
                                      {"roles", {"attorney"}}}}}));
  });
  auto r = app->LoginAttorney("b@b.c", "password1");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text, "login did not return a user");
}

TEST_F(SessionTest, AnotherUserStartsWithNothingOfThePrevious) {
  ASSERT_TRUE(app->LoginAttorney("a@b.c", "password1").ok());
  // Sixty seconds is far longer than the test takes, so a missing entry below was cleared and did
  // not expire.
  app->cache().set("myCalls:x", 1, std::chrono::seconds(60));
  answerLogin("7f000000-0000-4000-8000-00000000bbbb", {"support"}, "");
  ASSERT_TRUE(app->LoginAttorney("other@b.c", "password1").ok());
  EXPECT_FALSE(app->cache().get("myCalls:x"));
  // The same user signing in again keeps what was loaded.
  app->cache().set("myCalls:y", 1, std::chrono::seconds(60));
  // The login answer is still the one for the support user, so the user id is unchanged and the
  // cache must survive.
  ASSERT_TRUE(app->LoginAttorney("other@b.c", "password1").ok());
  EXPECT_TRUE(app->cache().get("myCalls:y"));
}

// The gateway's PASSWORD_ALREADY_SET error is turned into a success with alreadyHadOne set; other
// errors are not covered here.
TEST_F(SessionTest, CreatePasswordOnAnAccountThatHasOne) {
  ASSERT_TRUE(app->LoginAttorney("a@b.c", "password1").ok());
  gw.on("setPassword", [](const json&, const FakeRequest&) {
    return FakeReply::json(gqlError("password already set", "PASSWORD_ALREADY_SET"));
  });
  auto r = app->CreatePassword("  new password  ");
  ASSERT_TRUE(r.ok()) << r.error().text;
  EXPECT_TRUE(r.value().alreadyHadOne);
  // The outer blanks count for nothing in the length check but are still sent as part of the
  // password.
  EXPECT_EQ(json::parse(gw.requestsFor("setPassword").at(0).body)["variables"]["p"],
            "  new password  ");
}

TEST_F(SessionTest, HasPasswordMatchesIdsWithoutHyphensOrCase) {
  ASSERT_TRUE(app->LoginAttorney("a@b.c", "password1").ok());
  // The same 32 hex digits as kUser, in capitals and without the four hyphens.
  std::string answerID =
      "6F1C2A3B000040008000"
      "00000000AAAA";
  // Holds answerID by reference, so assigning to it below changes the next answer without
  // registering a new handler.
  gw.on("hasPassword", [&](const json&, const FakeRequest&) {
    return FakeReply::json(gqlData({{"user", {{"id", answerID}, {"hasPassword", true}}}}));
  });
  auto r = app->HasPassword();
  ASSERT_TRUE(r.ok()) << r.error().text;
  EXPECT_TRUE(r.value());
  answerID = "someone-else";
  // An answer about another user must be an error and not "false", which would be taken as this
  // user's state.
  EXPECT_EQ(app->HasPassword().error().user->raw,
            "HasPassword: the answer was not about the signed-in user");
}

TEST_F(SessionTest, KeptSessionHandBack) {
  const std::string token = makeJWT({{"sub", kUser}, {"roles", {"attorney"}}});
  // SetTokens trims both tokens before storing them.
  app->SetTokens("  " + token + " ", " r1 ");
  EXPECT_EQ(app->session().jwt, token);
  EXPECT_EQ(app->session().refreshTok, "r1");
  auto id = app->SessionAttorneyID();
  ASSERT_TRUE(id.ok());
  // No partner record is scripted, so the id falls back to the token's subject.
  EXPECT_EQ(id.value(), kUser);
  ASSERT_TRUE(app->SetSession(token, "   ", gw.url()).ok());
  EXPECT_EQ(app->session().attorneyID, kUser);  // blanks keep the id already stored

  const std::string member = makeJWT({{"sub", "m"}, {"roles", {"member"}}});
  // SetSession checks the roles before it stores anything, so the earlier token is still in place
  // after the refusal.
  EXPECT_FALSE(app->SetSession(member, "x", gw.url()).ok());
  EXPECT_EQ(app->session().jwt, token);  // nothing stored
  // SetTokens takes a member's token without complaint; the role check comes when
  // SessionAttorneyID is asked.
  app->SetTokens(member, "r2");
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(app->SessionAttorneyID().error().text.rfind("This account isn't authorized", 0), 0u);
  // A token that names no roles is accepted: SetSession refuses roles that don't fit, not the lack
  // of them.
  const std::string noRoles = makeJWT({{"sub", kUser}});
  EXPECT_TRUE(app->SetSession(noRoles, "x", gw.url()).ok());
}

// A null refresh token leaves the stored one in use, since losing it would make the next renewal
// impossible. The userID in the answer is ignored, so a renewal can't move the session to another
// user.
TEST_F(SessionTest, RenewalKeepsWhatTheAnswerLeavesOut) {
  ASSERT_TRUE(app->LoginAttorney("a@b.c", "password1").ok());
  gw.on("refreshToken(", [](const json&, const FakeRequest&) {
    return FakeReply::json(gqlData(
        {{"refreshToken",
          {{"accessToken", "t-new"}, {"refreshToken", nullptr}, {"userID", "someone-else"}}}}));
  });
  auto r = app->RefreshAccessToken();
  ASSERT_TRUE(r.ok()) << r.error().text;
  EXPECT_EQ(r.value(), "t-new");
  EXPECT_EQ(app->session().refreshTok, "r-" + kUser);
  EXPECT_EQ(app->session().attorneyID, kUser);
  const json last = json::parse(shell.events().back().payloadJson);
  // The event carries the merged pair, the new access token with the old refresh token, so a
  // listener can store it whole.
  EXPECT_EQ(last, json({{"accessToken", "t-new"}, {"refreshToken", "r-" + kUser}}));
}

TEST_F(SessionTest, SessionStatus) {
  auto none = app->MySessionStatus();
  ASSERT_TRUE(none.ok());
  // With nobody signed in the status is a successful "unknown", given without asking the gateway.
  EXPECT_EQ(none.value().status, "unknown");
  EXPECT_EQ(gw.server().count(), 0u);
  ASSERT_TRUE(app->LoginAttorney("a@b.c", "password1").ok());
  gw.on("mySessionStatus", [](const json&, const FakeRequest&) {
    return FakeReply::json(
        gqlData({{"mySessionStatus", {{"status", "superseded"}, {"reason", nullptr}}}}));
  });
  auto s = app->MySessionStatus();
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s.value().status, "superseded");
  // A null reason reads as an empty string.
  EXPECT_EQ(s.value().reason, "");
}

TEST(TokenClaims, PayloadDecoding) {
  struct Case {
    std::string token;
    std::string subject;
  };
  // {"sub":"u1","roles":["attorney"]} in standard base64 with padding, and in base64url.
  const std::string padded = "x.eyJzdWIiOiJ1MSIsInJvbGVzIjpbImF0dG9ybmV5Il19.s";
  // Both base64 forms decode, a "Bearer " prefix is dropped and the subject is trimmed. A subject
  // that isn't a string, a token without dots, an undecodable payload and a payload that is not an
  // object (the array [1,2]) all give an empty subject instead of an exception.
  const Case cases[] = {
      {padded, "u1"},
      {"Bearer " + padded, "u1"},
      {makeJWT({{"sub", " u2 "}}), "u2"},
      {makeJWT({{"sub", 42}}), ""},
      {"no-dots", ""},
      {"a.!!!.c", ""},
      {"a." + base64urlEncode("[1,2]") + ".c", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(jwtSubject(c.token), c.subject) << c.token;

  auto app = App::NewApp();
  app->SetTokens(padded, "");
  EXPECT_EQ(app->authUserID().value(), "u1");
  EXPECT_EQ(app->authRoles(), std::vector<std::string>{"attorney"});
  // The two failures differ: a payload that decodes but has no usable subject gives "no subject in
  // token", while a token that can't be decoded counts as "no session".
  app->SetTokens(makeJWT({{"sub", 42}}), "");
  EXPECT_EQ(app->authUserID().error().text, "no subject in token");
  app->SetTokens("nodots", "");
  EXPECT_EQ(app->authUserID().error().text, "no session");
  EXPECT_TRUE(app->authRoles().empty());
}

// Clearing the tokens and the cache must not depend on reaching the gateway.
TEST(SignOut, WithNoGatewayURLSendsNothingAndClears) {
  auto app = App::NewApp();
  app->SetTokens(makeJWT({{"sub", "u"}}), "r");
  app->cache().set("k", 1, std::chrono::seconds(60));
  app->Logout();
  EXPECT_EQ(app->session().jwt, "");
  EXPECT_EQ(app->session().refreshTok, "");
  EXPECT_EQ(app->cache().size(), 0u);
}

TEST_F(SessionTest, RenewalFinishingAfterSignOutStoresNothing) {
  ASSERT_TRUE(app->LoginAttorney("a@b.c", "password1").ok());
  // Each latch opens after one count_down, and counting below zero is undefined, so the handler
  // may be reached only once.
  std::latch renewalSent(1), signedOut(1);
  gw.on("refreshToken(", [&](const json&, const FakeRequest&) {
    renewalSent.count_down();
    signedOut.wait();
    return FakeReply::json(
        gqlData({{"refreshToken", {{"accessToken", "late"}, {"refreshToken", "late-r"}}}}));
  });
  gw.on("logout", [](const json&, const FakeRequest&) {
    return FakeReply::json(gqlData({{"logout", true}}));
  });
  std::thread renewal([&] { EXPECT_FALSE(app->RefreshAccessToken().ok()); });
  // Signing out before the request has arrived would test a renewal that never started, not one
  // overtaken on its way.
  renewalSent.wait();
  // Runs while the renewal's handler is still blocked, so the gateway has to serve two requests at
  // once.
  app->Logout();
  signedOut.count_down();
  // Joined before the checks, so that a late write by the renewal can't slip in after them.
  renewal.join();
  EXPECT_EQ(app->session().jwt, "");
  EXPECT_EQ(app->session().refreshTok, "");
  // Looking for "late" finds both "late" and "late-r", so one search covers both tokens.
  for (const auto& e : shell.events()) EXPECT_EQ(e.payloadJson.find("late"), std::string::npos);
}

TEST_F(SessionTest, WritesOfASessionThatEndedMeanwhileAreDropped) {
  // Sign-in and the attorney look-up both wait on the partner record; a sign-out meanwhile wins.
  struct Case {
    const char* name;
    std::function<Result<std::string>(App&)> run;
  };
  const Case cases[] = {
      {"sign-in",
       [](App& a) -> Result<std::string> {
         auto r = a.LoginAttorney("a@b.c", "password1");
         if (!r) return r.error();
         return r.value().attorneyId;
       }},
      {"attorney look-up", [](App& a) { return a.SessionAttorneyID(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new application for each case, so the id and profile checked at the end can't come from
    // the case before.
    auto fresh = App::NewApp();
    ASSERT_TRUE(fresh->SetGatewayURL(gw.url()).ok());
    // Gives the look-up a session to work with; the sign-in case replaces these tokens with its
    // own.
    fresh->SetTokens(makeJWT({{"sub", kUser}, {"roles", {"attorney"}}}), "r0");
    std::latch lookupArrived(1), signedOut(1);
    // Registered again in each round because the handler refers to that round's latches, which are
    // gone when the round ends.
    gw.on("partnerAttorneyByUser", [&](const json&, const FakeRequest&) {
      lookupArrived.count_down();
      signedOut.wait();
      return FakeReply::json(gqlData({{"partnerAttorneyByUser", {{"id", kPartner}}}}));
    });
    gw.on("logout", [](const json&, const FakeRequest&) {
      return FakeReply::json(gqlData({{"logout", true}}));
    });
    std::thread run([&] { EXPECT_FALSE(c.run(*fresh).ok()); });
    lookupArrived.wait();
    fresh->Logout();
    signedOut.count_down();
    run.join();
    EXPECT_EQ(fresh->session().attorneyID, "");
    // Unknown, not Linked: the record did arrive, but for a session that had already ended.
    EXPECT_EQ(fresh->attorneyProfile(), AttorneyProfile::Unknown);
  }
}

// Sign-out clears the session first and revokes afterwards, so a user who signs in while the
// revoke is pending must not be signed out when it returns.
TEST_F(SessionTest, SignInDuringASlowRevokeIsKept) {
  ASSERT_TRUE(app->LoginAttorney("a@b.c", "password1").ok());
  std::latch revokeArrived(1), signedIn(1);
  gw.on("logout", [&](const json&, const FakeRequest& req) {
    // Sign-out drops the refresh token before it revokes.
    revokeArrived.count_down();
    signedIn.wait();
    (void)req;
    return FakeReply::json(gqlData({{"logout", true}}));
  });
  // Runs on its own thread because Logout doesn't return until the held revoke is answered.
  std::thread signOut([&] { app->Logout(); });
  revokeArrived.wait();
  EXPECT_EQ(app->session().refreshTok, "");
  answerLogin("7f000000-0000-4000-8000-00000000cccc", {"attorney"}, "");
  ASSERT_TRUE(app->LoginAttorney("next@b.c", "password1").ok());
  signedIn.count_down();
  // Only after the join has the old sign-out done all it will do, so the checks below see its
  // final effect.
  signOut.join();
  EXPECT_EQ(jwtSubject(app->session().jwt), "7f000000-0000-4000-8000-00000000cccc");
  EXPECT_EQ(app->session().attorneyID, "7f000000-0000-4000-8000-00000000cccc");
}

}  // namespace
}  // namespace qrv

namespace qrv {
namespace {

TEST_F(SessionTest, ReadinessToTakeCalls) {
  EXPECT_TRUE(app->areas().queue.GetCallsStatus().canTakeCalls);  // not yet known counts as able
  EXPECT_FALSE(app->areas().queue.MyJurisdictionStatus().known);  // no attorney: nothing asked
  // Support users may sign in as well; the role is again given with blanks and capitals.
  answerLogin(kUser, {" SUPPORT "}, "");
  ASSERT_TRUE(app->LoginAttorney("s@b.c", "password1").ok());
  const CallsStatus support = app->areas().queue.GetCallsStatus();
  EXPECT_FALSE(support.canTakeCalls);
  EXPECT_EQ(support.reason, "support");
  EXPECT_EQ(support.message, "This is a support sign-in, so it doesn't take calls.");

  json record = nullptr;
  // Reads record by reference, so each round of the loop changes the answer by assigning to it.
  // The attorney id asked for is kUser, as this sign-in has no partner record.
  gw.on("jurisdictions", [&](const json& v, const FakeRequest&) {
    EXPECT_EQ(v["aid"], kUser);
    return FakeReply::json(gqlData({{"partnerAttorney", record}}));
  });
  struct Case {
    json record;
    bool known, assigned;
    std::int64_t count;
  };
  // A null record means not known, which differs from a known record with an empty list: known but
  // not assigned. Two jurisdictions give assigned with a count of 2.
  const Case cases[] = {
      {nullptr, false, false, 0},
      {{{"id", "p"}, {"jurisdictions", json::array()}}, true, false, 0},
      {{{"id", "p"}, {"jurisdictions", {{{"id", "j1"}}, {{"id", "j2"}}}}}, true, true, 2}};
  for (const auto& c : cases) {
    record = c.record;
    // Each round expects its own record back, so the status has to be asked for anew on every
    // call.
    const JurisdictionStatus s = app->areas().queue.MyJurisdictionStatus();
    EXPECT_EQ(s.known, c.known) << c.record;
    EXPECT_EQ(s.assigned, c.assigned) << c.record;
    EXPECT_EQ(s.count, c.count) << c.record;
  }
  gw.on("jurisdictions",
        [](const json&, const FakeRequest&) { return FakeReply::json("{}", 500); });
  EXPECT_FALSE(app->areas().queue.MyJurisdictionStatus().known);  // a failure never fails the call
}

}  // namespace
}  // namespace qrv
