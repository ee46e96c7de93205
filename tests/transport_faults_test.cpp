// Faults below the transport's own rules: libcurl's resend, hostile answers, the pool.
#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

#include "app/app.hpp"
#include "shell/headless.hpp"
#include "support/fake_gateway.hpp"

namespace qrv {
namespace {

using test::FakeGateway;
using test::FakeReply;
using test::FakeRequest;
using test::FakeServer;
using test::gqlData;
using test::gqlError;
using test::json;
using namespace std::chrono_literals;

// An app whose gateway keeps connections open, after one answered call, so that the next
// request goes out on a reused connection.
struct KeptConnection {
  // gw and app are already built when this body runs. The "warm" call does the real work: its
  // answer leaves the connection open, ready for the next request.
  KeptConnection() {
    app->SetTokens("t1", "r1");
    EXPECT_TRUE(app->SetSession("t1", "att-1", gw.url()).ok());
    gw.on("warm", [](const json&, const FakeRequest&) {
      return FakeReply::json(gqlData({{"warm", 1}}));
    });
    EXPECT_TRUE(app->gql("query { warm }", nullptr).ok());
  }
  // Declared before app, so it is destroyed after it and the server outlives its client.
  FakeGateway gw{FakeServer::Connections::KeepAlive};
  std::unique_ptr<App> app = App::NewApp();
};

// When a reused connection dies before any answer, libcurl may resend the request by itself. For a
// write that could mean doing it twice, so each kind of write has to fail after a single arrival.
TEST(KeptConnection, AWriteWhoseReusedConnectionDiesIsSentOnce) {
  struct Case {
    // Text looked up in the GraphQL document. The comms call posts a body without "query", so the
    // fake looks for it in the path instead.
    const char* route;
    std::function<bool(KeptConnection&)> send;  // true when the call succeeded
  };
  const Case cases[] = {
      {"setPassword",
       [](KeptConnection& k) {
         return k.app->gqlAs("your password", "mutation { setPassword }", nullptr).ok();
       }},
      {"requestLoginOtp",
       [](KeptConnection& k) { return k.app->RequestLoginOtp("a@b.test").ok(); }},
      {"refreshToken(", [](KeptConnection& k) { return k.app->RefreshAccessToken().ok(); }},
      {"/api/comms",
       [](KeptConnection& k) {
         const std::string url = k.gw.server().url("/api/comms");
         return k.app
             ->doHTTP("the call", false,
                      [&] {
                        return k.app->commsPost(url, json{{"n", 1}});
                      })
             .ok();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.route);
    // A new gateway and app for each case, as the drop below uses up the kept connection.
    KeptConnection k;
    // Only the warm call has connected so far. Without that open connection the case would not
    // exercise reuse.
    ASSERT_EQ(k.gw.server().connections(), 1u);
    std::atomic<int> arrived{0};
    // Counts first and then resets the connection, so the client sees a request that went out and
    // got no answer.
    k.gw.on(c.route, [&](const json&, const FakeRequest&) {
      ++arrived;
      return FakeReply::drop();
    });
    EXPECT_FALSE(c.send(k));
    EXPECT_EQ(arrived.load(), 1);
  }
}

// The counterpart for reads: asking twice does no harm, so the call has to recover. The first
// arrival is reset and the second is answered, which makes two arrivals and one success.
TEST(KeptConnection, AReadWhoseReusedConnectionDiesIsAskedAgain) {
  KeptConnection k;
  std::atomic<int> arrived{0};
  k.gw.on("me", [&](const json&, const FakeRequest&) {
    return ++arrived == 1 ? FakeReply::drop() : FakeReply::json(gqlData({{"me", 2}}));
  });
  auto r = k.app->gql("query { me }", nullptr);
  ASSERT_TRUE(r.ok()) << r.error().text;
  EXPECT_EQ(arrived.load(), 2);
}

// Uses the default mode, in which each answer closes its connection, so reuse plays no part in
// these tests.
class HostileAnswerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app->SetTokens("t1", "r1");
    ASSERT_TRUE(app->SetSession("t1", "att-1", gw.url()).ok());
  }
  FakeGateway gw;
  std::unique_ptr<App> app = App::NewApp();
};

TEST_F(HostileAnswerTest, DeeplyNestedAnswerIsADecodingFailure) {
  // The body is {"data": followed by 200000 opening and 200000 closing brackets. It is valid JSON,
  // but a parser that calls itself for each level would go 200000 calls deep.
  const std::size_t depth = 200000;
  const std::string deep = R"({"data":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
  gw.on("me", [&](const json&, const FakeRequest&) { return FakeReply::json(deep); });
  auto r = app->gql("query { me }", nullptr);
  ASSERT_FALSE(r.ok());
  ASSERT_TRUE(r.error().user);
  // The exact text pins three things: the status is quoted, the limit is 256 levels, and the
  // failure is reported as a decoding error.
  EXPECT_EQ(r.error().user->raw, "decode 200 OK: JSON nested deeper than 256 levels");
}

TEST_F(HostileAnswerTest, OversizedAnswerIsAServerFailureAskedOnce) {
  // The string alone is 67108864 + 16 = 67108880 characters, just over 64 MiB. The JSON is well
  // formed, so only its size can be the reason for refusing it.
  const std::string huge = R"({"data":")" + std::string((64u << 20) + 16, 'x') + "\"}";
  std::atomic<int> arrived{0};
  gw.on("me", [&](const json&, const FakeRequest&) {
    ++arrived;
    return FakeReply::json(huge);
  });
  auto r = app->gql("query { me }", nullptr);
  ASSERT_FALSE(r.ok());
  ASSERT_TRUE(r.error().user);
  EXPECT_EQ(r.error().user->kind, ErrorKind::Server);
  // Reads are normally asked again after a transport failure; here that would fetch the same huge
  // body twice.
  EXPECT_EQ(arrived.load(), 1);
}

// The answer breaks off inside a token. A parser's message may quote the text it stopped at, so
// both the error's raw text and what rawForReference gives for its reference are searched for
// pieces of it.
TEST_F(HostileAnswerTest, TruncatedAnswerIsNeverQuoted) {
  gw.on("me", [](const json&, const FakeRequest&) {
    return FakeReply::json(R"({"data":{"refreshToken":"eyJhbGciOiJIUzI1NiJ9.c2VjcmV0LXBhcnQ)");
  });
  auto r = app->gql("query { me }", nullptr);
  ASSERT_FALSE(r.ok());
  ASSERT_TRUE(r.error().user);
  EXPECT_EQ(r.error().user->raw.find("eyJ"), std::string::npos) << r.error().user->raw;
  EXPECT_EQ(r.error().user->raw.find("c2VjcmV0"), std::string::npos) << r.error().user->raw;
  EXPECT_EQ(rawForReference(r.error().user->reference).find("c2VjcmV0"), std::string::npos);
}

// Each answer is valid JSON with a good envelope but a wrong type inside: a number or a string
// where an object or text belongs, a list as an id, a number among the roles. The call must return
// an error instead of letting a JSON type exception escape.
TEST_F(HostileAnswerTest, WronglyTypedAnswersFailAsUndecodable) {
  struct Case {
    const char* field;
    json data;
    std::function<Error(App&)> call;
  };
  const Case cases[] = {
      {"mySessionStatus",
       {{"mySessionStatus", {{"status", 5}}}},
       [](App& a) { return a.MySessionStatus().error(); }},
      {"mySessionStatus",
       {{"mySessionStatus", "active"}},
       [](App& a) { return a.MySessionStatus().error(); }},
      {"partnerAttorneyByUser",
       {{"partnerAttorneyByUser", {{"id", json::array()}}}},
       [](App& a) { return a.SessionAttorneyID().error(); }},
      {"login(",
       {{"login",
         {{"accessToken", 7}, {"refreshToken", "r"}, {"userID", "u"}, {"roles", {"attorney"}}}}},
       [](App& a) { return a.LoginAttorney("a@b.test", "pw-long-enough").error(); }},
      {"login(",
       {{"login", {{"accessToken", "a"}, {"refreshToken", "r"}, {"userID", "u"}, {"roles", {1}}}}},
       [](App& a) { return a.LoginAttorney("a@b.test", "pw-long-enough").error(); }},
  };
  // Unlike the plain "t1", this token has a payload that can be decoded, with a subject and a
  // role.
  app->SetTokens(test::makeJWT({{"sub", "u1"}, {"roles", {"attorney"}}}), "r1");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data.dump());
    // A field that comes up again, such as "login(", replaces the handler of the earlier case. The
    // handler refers to c, which lives in cases until the test ends.
    gw.on(c.field,
          [&](const json&, const FakeRequest&) { return FakeReply::json(gqlData(c.data)); });
    const Error e = c.call(*app);
    ASSERT_TRUE(e.user) << e.text;
    // rfind with position 0 tests for a prefix; the rest of the text, which names the place in the
    // data, is left open.
    EXPECT_EQ(e.user->raw.rfind("cannot decode data.", 0), 0u) << e.user->raw;
  }
}

TEST(HttpPool, ConcurrentCallsToOneHostAreNotQueued) {
  // Twelve calls that each wait until all twelve have arrived: with a cap on active
  // connections they never would.
  constexpr int kCalls = 12;
  // Guards the two counters, since the server runs the handler on one thread per connection.
  std::mutex mu;
  std::condition_variable cv;
  int inside = 0, most = 0;
  test::FakeServer server([&](const FakeRequest&) {
    std::unique_lock lock(mu);
    most = std::max(most, ++inside);
    cv.notify_all();
    // Waiting releases mu, so the other handlers can enter. The five-second limit makes a handler
    // answer even if the rest never arrive.
    cv.wait_for(lock, 5s, [&] { return inside == kCalls; });
    return FakeReply::json("{}");
  });
  // One client carries the twelve calls, so any limit it puts on connections applies to them
  // together.
  HttpClient client;
  std::vector<std::thread> threads;
  for (int i = 0; i < kCalls; ++i)
    threads.emplace_back([&] {
      (void)client.send(HttpRequest{"GET", server.url("/x"), {}, {}, true});
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(most, kCalls);
}

}  // namespace
}  // namespace qrv
