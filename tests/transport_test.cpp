/*
 * Drives an App over loopback HTTP against a fake gateway and checks four things: what was sent,
 * how a failure is classified, which events the shell receives and which tokens the session keeps.
 * The fixture signs in with token "t1" and refresh token "r1"; a test then registers handlers by a
 * piece of the GraphQL document and makes its calls. Handlers run on the server's threads, which
 * is why their counters are atomic. An auth refusal makes the App call the "refreshToken("
 * operation, so tests of renewal register a handler for that as well. The last test needs no
 * gateway and feeds hand-made errors to the predicates.
 */
#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "app/app.hpp"
#include "shell/headless.hpp"
#include "support/fake_gateway.hpp"
#include "support/scoped_env.hpp"

namespace qrv {
namespace {

using test::FakeGateway;
using test::FakeReply;
using test::FakeRequest;
using test::gqlData;
using test::gqlError;
using test::json;

// An app signed in against a fake gateway, with a shell that records events.
class TransportTest : public ::testing::Test {
 protected:
  // The shell is attached first so that it sees the events of everything that follows. ASSERT is
  // used because no test makes sense without a session.
  void SetUp() override {
    app->Startup(shell);
    app->SetTokens("t1", "r1");
    ASSERT_TRUE(app->SetSession("t1", "att-1", gw.url()).ok());
  }
  std::vector<std::string> eventNames() const {
    std::vector<std::string> names;
    for (const auto& e : shell.events()) names.push_back(e.name);
    return names;
  }
  // Renewal that rotates r1 -> r2 and hands out t2; counts how often it ran.
  void rotateOnce() {
    gw.on("refreshToken(", [this](const json& v, const FakeRequest&) {
      // Counted before the token is judged, so refused renewals count too. Anything but "r1" is
      // refused, which makes a second renewal with the rotated "r2" fail.
      ++renewals;
      if (v["input"]["refreshToken"] != "r1") return FakeReply::json(gqlError("session revoked"));
      return FakeReply::json(gqlData(
          {{"refreshToken", {{"accessToken", "t2"}, {"refreshToken", "r2"}, {"userID", "u1"}}}}));
    });
  }

  FakeGateway gw;
  std::unique_ptr<App> app = App::NewApp();
  shell::HeadlessShell shell{{}};
  std::atomic<int> renewals{0};
};

TEST_F(TransportTest, QueryWithoutVariablesSendsNoVariablesKey) {
  gw.on("me", [](const json&, const FakeRequest&) {
    return FakeReply::json(gqlData({{"me", 1}}));
  });
  auto r = app->gql("query { me }", nullptr);
  ASSERT_TRUE(r.ok()) << r.error().text;
  EXPECT_EQ(r.value()["me"], 1);
  const auto req = gw.server().requests().at(0);
  // The whole body is compared, so an added "variables": null or {} would fail the test.
  EXPECT_EQ(req.body, R"({"query":"query { me }"})");
  EXPECT_EQ(req.header("authorization"), "Bearer t1");
  EXPECT_EQ(req.header("content-type"), "application/json");
  // An empty object has to be treated like a null pointer.
  const json empty = json::object();
  (void)app->gql("query { me }", &empty);
  EXPECT_EQ(gw.server().requests().at(1).body, R"({"query":"query { me }"})");
}

// The fake closes each connection after its answer, so this request travels on a new one. The
// second attempt is therefore the App's own retry, not libcurl's resend on a dead reused
// connection.
TEST_F(TransportTest, ReadsAreRetriedOnceAfterATransportFailure) {
  std::atomic<int> calls{0};
  gw.on("me", [&](const json&, const FakeRequest&) {
    return ++calls == 1 ? FakeReply::drop() : FakeReply::json(gqlData({{"me", 2}}));
  });
  auto r = app->gql("query { me }", nullptr);
  ASSERT_TRUE(r.ok()) << r.error().text;
  EXPECT_EQ(r.value()["me"], 2);
  EXPECT_EQ(calls.load(), 2);
}

// The fake reads the request and then resets the connection, so the client cannot know whether the
// write took effect. It has to report Offline after one attempt and leave repeating to the user.
TEST_F(TransportTest, AWriteThatMayHaveArrivedIsNotSentTwice) {
  std::atomic<int> calls{0};
  gw.on("recordCallback", [&](const json&, const FakeRequest&) {
    ++calls;
    return FakeReply::drop();
  });
  auto r = app->gqlAs("your call-back", "mutation { recordCallback }", nullptr);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(calls.load(), 1);
  ASSERT_TRUE(r.error().user);
  EXPECT_EQ(r.error().user->kind, ErrorKind::Offline);
}

// A refused connection proves that the write never arrived, yet the user gets the same kind of
// error as for a lost answer. SetSession itself succeeds with this address.
TEST_F(TransportTest, UnreachableGatewayIsOfflineForWritesToo) {
  ASSERT_TRUE(
      app->SetSession("t1", "", "http://127.0.0.1:" + std::to_string(test::closedPort()) + "/query")
          .ok());
  auto r = app->gqlAs("your sign-in", "mutation { x }", nullptr);
  ASSERT_FALSE(r.ok());
  ASSERT_TRUE(r.error().user);
  EXPECT_EQ(r.error().user->kind, ErrorKind::Offline);
}

// "{}" parses and lists no errors, so the HTTP status alone has to make this a failure. The raw
// text combines the code with the reason phrase the fake sends.
TEST_F(TransportTest, FailingStatusWithoutErrorsIsAFailure) {
  gw.on("recordCallback",
        [](const json&, const FakeRequest&) { return FakeReply::json("{}", 502); });
  auto r = app->gqlAs("your call-back", "mutation { recordCallback }", nullptr);
  ASSERT_FALSE(r.ok());
  ASSERT_TRUE(r.error().user);
  EXPECT_EQ(r.error().user->kind, ErrorKind::Server);
  EXPECT_EQ(r.error().user->raw, "http 502 Bad Gateway");
}

TEST_F(TransportTest, BadAnswersAreClassifiedNeverCrash) {
  struct Case {
    int status;
    std::string body;
    ErrorKind kind;
    // Only the beginning is compared, because the JSON parser's own wording may follow it.
    const char* rawStart;
  };
  const Case cases[] = {
      {401, "", ErrorKind::Auth, "decode 401 Unauthorized: "},
      {200, "not json", ErrorKind::Unknown, "decode 200 OK: "},
      {200, "[1,2]", ErrorKind::Unknown, "decode 200 OK: the answer is not a JSON object"},
      {200, R"({"errors":"boom"})", ErrorKind::Unknown, "decode 200 OK: errors is not a list"},
      {200, R"({"errors":[{}]})", ErrorKind::Unknown, "empty graphql error"},
      {200, R"({"data":{"x":1},"errors":[{"message":"boom"}]})", ErrorKind::Unknown, "boom"},
      {200, R"({})", ErrorKind::Server, "unexpected end of JSON input"},
      {200, std::string(1 << 20, ' ') + "{}", ErrorKind::Server, "unexpected end of JSON input"},
  };
  for (const auto& c : cases) {
    gw.on("me", [&](const json&, const FakeRequest&) { return FakeReply::json(c.body, c.status); });
    auto r = app->gql("query { me }", nullptr);
    ASSERT_FALSE(r.ok()) << c.body.substr(0, 40);
    ASSERT_TRUE(r.error().user) << r.error().text;
    EXPECT_EQ(r.error().user->kind, c.kind) << c.body.substr(0, 40);
    EXPECT_EQ(r.error().user->raw.rfind(c.rawStart, 0), 0u) << r.error().user->raw;
  }
  // An explicit null differs from a missing "data" key: it is a valid answer, and the call
  // succeeds with a null value.
  gw.on("me", [](const json&, const FakeRequest&) { return FakeReply::json(R"({"data":null})"); });
  auto nullData = app->gql("query { me }", nullptr);
  ASSERT_TRUE(nullData.ok());
  EXPECT_TRUE(nullData.value().is_null());
  EXPECT_EQ(renewals.load(), 0);
}

// The expected course is: "t1" refused, one renewal with "r1", the same query again with "t2". The
// message is in mixed case to show that it is recognised whatever its case.
TEST_F(TransportTest, ExpiredTokenIsRenewedOnceAndTheRequestRepeated) {
  rotateOnce();
  gw.on("me", [](const json&, const FakeRequest& req) {
    if (req.header("authorization") == "Bearer t1")
      return FakeReply::json(gqlError("Token Is Expired"));
    return FakeReply::json(gqlData({{"me", "ok"}}));
  });
  auto r = app->gql("query { me }", nullptr);
  ASSERT_TRUE(r.ok()) << r.error().text;
  EXPECT_EQ(renewals.load(), 1);
  EXPECT_EQ(app->session().jwt, "t2");
  // The new refresh token must be stored as well, since the old one has been rotated away.
  EXPECT_EQ(app->session().refreshTok, "r2");
  EXPECT_EQ(eventNames(), std::vector<std::string>{"session:tokens"});
}

// The handler refuses "t2" just as it refused "t1". A token fresh from renewal cannot be stale, so
// the second refusal is read as missing permission, although its text still speaks of expiry.
TEST_F(TransportTest, RefusedAgainAfterRenewalIsAPermissionFailure) {
  rotateOnce();
  gw.on("me", [](const json&, const FakeRequest&) {
    return FakeReply::json(gqlError("token is expired"));
  });
  auto r = app->gql("query { me }", nullptr);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().user->kind, ErrorKind::Permission);
  EXPECT_EQ(r.error().user->raw, "token is expired");
}

// A query is refused and the renewal then ends in one of several ways. A refusal of the refresh
// token ends the session with one event: "kicked" for a revoked session, "locked" for an invalid
// token. A renewal that got no usable verdict raises no event and keeps the session, so a passing
// outage signs nobody out.
TEST_F(TransportTest, RenewalOutcomesDecideTheSessionEvent) {
  struct Case {
    std::function<FakeReply()> renewal;
    std::vector<std::string> events;
    std::string payload;  // of the one event, when there is one
    ErrorKind kind;
  };
  const Case cases[] = {
      // The gateway refused the refresh token: the session is over, worded by its reason.
      {[] {
         // Only this reason becomes "elsewhere"; the next case shows another revocation reason
         // reported as "ended".
         return FakeReply::json(
             gqlError("session revoked: logged_in_elsewhere", "SESSION_REVOKED"));
       },
       {"session:kicked"},
       R"({"reason":"elsewhere"})",
       ErrorKind::Auth},
      {[] {
         return FakeReply::json(
             gqlError("session revoked: refresh_token_reused", "SESSION_REVOKED"));
       },
       {"session:kicked"},
       R"({"reason":"ended"})",
       ErrorKind::Auth},
      {[] { return FakeReply::json(gqlError("refresh token invalid or expired")); },
       {"session:locked"},
       "null",
       ErrorKind::Auth},
      {[] { return FakeReply::json(gqlError("invalid refresh token", "UNAUTHENTICATED"), 401); },
       {"session:locked"},
       "null",
       ErrorKind::Auth},
      // The gateway could not answer: the call fails with its own sentence, the session stays.
      {[] { return FakeReply::drop(); }, {}, "", ErrorKind::Offline},
      {[] { return FakeReply::json("{}", 503); }, {}, "", ErrorKind::Server},
      {[] {
         // A page in place of JSON, under a status of 200: the failure comes from decoding, hence
         // Unknown.
         return FakeReply{200, "<html>maintenance</html>", "text/html"};
       },
       {},
       "",
       ErrorKind::Unknown},
      {[] { return FakeReply::json(gqlError("internal error", "INTERNAL_SERVER_ERROR")); },
       {},
       "",
       ErrorKind::Server},
  };
  for (const auto& c : cases) {
    // A new app and shell for each case, so that neither an ended session nor recorded events
    // carry over. The gateway is shared, and the two handlers are replaced on each round.
    auto fresh = App::NewApp();
    shell::HeadlessShell events{{}};
    fresh->Startup(events);
    fresh->SetTokens("t1", "r1");
    ASSERT_TRUE(fresh->SetSession("t1", "a", gw.url()).ok());
    gw.on("refreshToken(", [&](const json&, const FakeRequest&) { return c.renewal(); });
    gw.on("me", [](const json&, const FakeRequest&) {
      return FakeReply::json(gqlError("unauthorized"));
    });
    auto r = fresh->gql("query { me }", nullptr);
    ASSERT_FALSE(r.ok());
    ASSERT_TRUE(r.error().user) << r.error().text;
    EXPECT_EQ(r.error().user->kind, c.kind) << r.error().text;
    std::vector<std::string> names;
    for (const auto& e : events.events()) names.push_back(e.name);
    EXPECT_EQ(names, c.events) << r.error().text;
    // Cases without an event have no payload to compare, and front() needs a non-empty list.
    if (!c.events.empty()) {
      EXPECT_EQ(events.events().front().payloadJson, c.payload);
    }
    EXPECT_EQ(fresh->session().jwt, "t1");  // nothing stored
  }
}

// Six calls meet the refusal together and a seventh comes later. Seven failures but a single event
// are expected, so the user is told once.
TEST_F(TransportTest, ARefusedSessionIsAnnouncedOnceHoweverManyCallsMeetIt) {
  gw.on("refreshToken(", [](const json&, const FakeRequest&) {
    return FakeReply::json(gqlError("session revoked: refresh_token_reused", "SESSION_REVOKED"));
  });
  gw.on("me",
        [](const json&, const FakeRequest&) { return FakeReply::json(gqlError("unauthorized")); });
  std::vector<std::thread> threads;
  for (int i = 0; i < 6; ++i)
    threads.emplace_back([&] { EXPECT_FALSE(app->gql("query { me }", nullptr).ok()); });
  for (auto& t : threads) t.join();
  EXPECT_FALSE(app->gql("query { me }", nullptr).ok());  // and later calls stay quiet
  EXPECT_EQ(eventNames(), std::vector<std::string>{"session:kicked"});
}

// The two latches fix the order: the query is refused, its renewal reaches the gateway and is held
// there, the session is replaced, and only then is the renewal answered. The late answer belongs
// to the old session, so it must neither be stored nor lead to the query being repeated under the
// new user's token.
TEST_F(TransportTest, ARequestIsNeverResentWithAnotherSessionsToken) {
  std::latch renewalArrived(1), replaced(1);
  gw.on("refreshToken(", [&](const json&, const FakeRequest&) {
    renewalArrived.count_down();
    // Keeps the renewal open on the server's thread until the main thread has swapped the tokens.
    replaced.wait();
    return FakeReply::json(
        gqlData({{"refreshToken", {{"accessToken", "t2"}, {"refreshToken", "r2"}}}}));
  });
  std::atomic<int> withNextToken{0};
  gw.on("me", [&](const json&, const FakeRequest& req) {
    if (req.header("authorization") == "Bearer next-user") ++withNextToken;
    return FakeReply::json(gqlError("unauthorized"));
  });
  std::thread call([&] { EXPECT_FALSE(app->gql("query { me }", nullptr).ok()); });
  // Without this wait the swap could come before the query, which would then start out with the
  // new token.
  renewalArrived.wait();
  app->SetTokens("next-user", "next-r");  // another session begins meanwhile
  replaced.count_down();
  call.join();
  EXPECT_EQ(withNextToken.load(), 0);
  // "t2" from the late answer must not overwrite the newer session, and no token event may
  // announce it.
  EXPECT_EQ(app->session().jwt, "next-user");
  EXPECT_EQ(eventNames(), std::vector<std::string>{});
}

// With an empty refresh token there is nothing to renew with. The call ends in a text of the App's
// own instead of a gateway answer, and the session is locked.
TEST_F(TransportTest, NoRefreshTokenLocksTheSession) {
  app->SetTokens("t1", "");
  gw.on("me",
        [](const json&, const FakeRequest&) { return FakeReply::json(gqlError("unauthorized")); });
  auto r = app->gql("query { me }", nullptr);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().user->raw, "unauthorized: no refresh token held");
  EXPECT_EQ(eventNames(), std::vector<std::string>{"session:locked"});
}

TEST_F(TransportTest, ConcurrentCallsShareOneRenewalOfARotatingToken) {
  rotateOnce();
  gw.on("me", [](const json&, const FakeRequest& req) {
    if (req.header("authorization") == "Bearer t1") {
      // The delay gives the other threads time to send "t1" too, so several refusals come in
      // around the same renewal.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      return FakeReply::json(gqlError("token is expired"));
    }
    return FakeReply::json(gqlData({{"me", "ok"}}));
  });
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int i = 0; i < 5; ++i)
    threads.emplace_back([&] {
      if (app->gql("query { me }", nullptr).ok()) ++ok;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 5);
  // The fake would accept "r1" a second time, so a needless renewal shows up in this count and not
  // as a failed call. A real rotating token could be refused on its second use.
  EXPECT_EQ(renewals.load(), 1);
  // Any other event would mean that one of the calls took the session for ended; the number of
  // events is left open.
  for (const auto& name : eventNames()) EXPECT_EQ(name, "session:tokens");
}

// This app never gets a session, so there is no address to send to, and the call has to say so
// itself.
TEST_F(TransportTest, MissingGatewayURL) {
  auto fresh = App::NewApp();
  auto r = fresh->gql("query { me }", nullptr);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().user->kind, ErrorKind::Auth);
  EXPECT_EQ(r.error().user->raw, "session not initialized: SetSession was never called");
}

// The body alone would pass as a success, so the 500 status must decide. The fixture holds "t1"
// all the while, which makes the missing header a choice of the public path and not a lack of a
// token.
TEST_F(TransportTest, PublicPathSendsNoTokenAndJudgesStatus) {
  gw.on("login(",
        [](const json&, const FakeRequest&) { return FakeReply::json(R"({"data":{}})", 500); });
  auto r = app->publicGQL("your sign-in", "mutation { login(x) }", nullptr);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().user->kind, ErrorKind::Server);
  EXPECT_EQ(r.error().user->raw, "http 500 Internal Server Error");
  // header() gives "" when the header was not sent.
  EXPECT_EQ(gw.server().requests().back().header("authorization"), "");
}

TEST(TransportTests, ErrorPredicates) {
  EXPECT_TRUE(isUnknownFieldError(Error{"Cannot query field \"recordings\" on type \"Call\""},
                                  "recordings"));
  // The field is matched as a whole name: "recordings" must not be found inside "recordingsX".
  EXPECT_FALSE(isUnknownFieldError(Error{"Cannot query field \"recordingsX\""}, "recordings"));
  // The user sentence is empty and the gateway's text is passed as the last argument, so the
  // predicate has to look there as well.
  Error wrapped = newUserError(ErrorKind::Server, "", true,
                               "Cannot query field \"recordings\" on type \"Call\".");
  EXPECT_TRUE(isUnknownFieldError(wrapped, "recordings"));
  EXPECT_TRUE(isNotFound(Error{"Case Not Found"}));
  // A database's wording for an empty result counts as not found too.
  EXPECT_TRUE(isNotFound(newUserError(ErrorKind::Server, "", true, "sql: no rows in result set")));
  EXPECT_FALSE(isNotFound(Error{"fine"}));
  // A null pointer stands for no error and is accepted.
  EXPECT_FALSE(isRevokedErr(nullptr));
  // The kind is Unknown, so the text alone decides, whatever its case.
  Error revoked = newUserError(ErrorKind::Unknown, "", false, "Logged_In_Elsewhere");
  EXPECT_TRUE(isRevokedErr(&revoked));
}

}  // namespace
}  // namespace qrv
