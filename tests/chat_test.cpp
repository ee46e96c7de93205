// The team chat's live connection against an in-process WebSocket server.
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "app/log.hpp"
#include "areas/chat_socket.hpp"
#include "support/area_fixture.hpp"
#include "support/fake_chat_server.hpp"
#include "support/fake_proxy.hpp"

namespace qrv {
namespace {

using namespace test;
using namespace std::chrono_literals;
using Kind = ChatFrame::Kind;

// ---- pure parts ------------------------------------------------------------------------------

TEST(ChatURL, CommsBaseBecomesTheSocketURLWithTheTokenEscaped) {
  struct Case {
    const char* base;
    const char* token;
    const char* url;
  };
  const Case cases[] = {
      {"https://comms.example.com///",
       "a+b/c=", "wss://comms.example.com/ws/attorney-chat?token=a%2Bb%2Fc%3D"},
      {"http://127.0.0.1:9000", "t", "ws://127.0.0.1:9000/ws/attorney-chat?token=t"},
      {"comms.example.com/", "t", "comms.example.com/ws/attorney-chat?token=t"},
  };
  for (const Case& c : cases) EXPECT_EQ(Chat::socketURL(c.base, c.token), c.url) << c.base;

  // The token rides on the connection: in clear only to this computer.
  EXPECT_FALSE(chatSocketURLProblem("wss://comms.example.com/ws"));
  EXPECT_FALSE(chatSocketURLProblem("ws://127.0.0.1:80/ws"));
  EXPECT_FALSE(chatSocketURLProblem("ws://[::1]:80/ws"));
  EXPECT_TRUE(chatSocketURLProblem("ws://comms.example.com/ws"));
  EXPECT_TRUE(chatSocketURLProblem("comms.example.com/ws"));
  EXPECT_TRUE(chatSocketURLProblem("wss://user@comms.example.com/ws"));
  EXPECT_TRUE(chatSocketURLProblem("wss://comms.example.com:99999/ws"));
}

TEST(ChatProxy, TheEnvironmentNamesTheProxyAsLibcurlReadsIt) {
  ScopedEnv env;
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "all_proxy",
                           "ALL_PROXY", "no_proxy", "NO_PROXY"})
    env.unset(name);
  const std::string wss = "wss://comms.example.com/ws/attorney-chat?token=t";
  const std::string ws = "ws://127.0.0.1:9/ws/attorney-chat?token=t";
  EXPECT_EQ(chatProxyFromEnvironment(wss), "");
  env.set("HTTP_PROXY", "http://evil:1");  // not trusted, as libcurl does not
  EXPECT_EQ(chatProxyFromEnvironment(ws), "");
  env.set("ALL_PROXY", "http://all:3128");
  EXPECT_EQ(chatProxyFromEnvironment(ws), "http://all:3128");
  env.set("HTTPS_PROXY", "http://secure:3128");
  EXPECT_EQ(chatProxyFromEnvironment(wss), "http://secure:3128");
  env.set("https_proxy", " http://lower:3128 ");
  EXPECT_EQ(chatProxyFromEnvironment(wss), "http://lower:3128");
  for (const char* exempt : {"example.com", ".example.com", "other, comms.example.com", "*"}) {
    env.set("NO_PROXY", exempt);
    EXPECT_EQ(chatProxyFromEnvironment(wss), "") << exempt;
  }
  env.set("NO_PROXY", "ample.com,comms.example.co");
  EXPECT_EQ(chatProxyFromEnvironment(wss), "http://lower:3128");
}

TEST(ChatFrames, EachFrameBecomesItsEventOrNothing) {
  struct Case {
    std::string frame;
    Kind kind;
    std::string text;  // the payload, or "" for any
  };
  const std::string msg =
      R"({"msgId":"m1","from":"u1","to":"u2","body":"hi","attachments":[{"key":"k","size":3}],"extra":1})";
  const Case cases[] = {
      {R"({"type":"message","message":)" + msg + "}", Kind::Message, msg},
      {R"({"type":"message"})", Kind::Message, "null"},
      {R"({"type":"message","message":null})", Kind::Message, "null"},
      {R"({"type":"read","convoId":"a_b","by":"u1"})", Kind::Read,
       R"({"type":"read","convoId":"a_b","by":"u1"})"},
      {R"({"type":"error","message":"unknown recipient"})", Kind::ServerError, "unknown recipient"},
      {R"({"type":"error","message":{"code":5}})", Kind::ServerError, R"({"code":5})"},
      {R"({"type":"error"})", Kind::ServerError, "<nil>"},
      // Bad input: ignored, the connection goes on.
      {"not json", Kind::Ignored, ""},
      {"[1,2]", Kind::Ignored, ""},
      {R"({"type":5})", Kind::Ignored, ""},
      {R"({"type":"typing"})", Kind::Ignored, ""},
      {R"({"type":"message","message":"hi"})", Kind::Ignored, ""},
      {R"({"type":"message","message":{"msgId":7}})", Kind::Ignored, ""},
      {R"({"type":"message","message":{"attachments":[{"size":"big"}]}})", Kind::Ignored, ""},
      {R"({"type":"message","message":{"attachmentSize":1.5}})", Kind::Ignored, ""},
      {R"({"type":"read","convoId":{"a":1}})", Kind::Ignored, ""},
      {std::string(300, '[') + std::string(300, ']'), Kind::Ignored, ""},
  };
  for (const Case& c : cases) {
    const ChatFrame f = decodeChatFrame(c.frame);
    EXPECT_EQ(f.kind, c.kind) << c.frame;
    if (!c.text.empty()) {
      EXPECT_EQ(f.text, c.text) << c.frame;
    }
  }
}

TEST(ChatFrames, OutgoingFrameCarriesReplyKeysOnlyWithTheAnsweredMessage) {
  EXPECT_EQ(chatSendFrame("u2", "hi", {}), R"({"op":"send","to":"u2","body":"hi"})");
  EXPECT_EQ(chatSendFrame("u2", "hi", {"", "", "u9", "x", ""}),
            R"({"op":"send","to":"u2","body":"hi"})");
  EXPECT_EQ(chatSendFrame("u2", "<b>hi</b>", {"html", "m1", "", "", "u3"}),
            R"({"op":"send","to":"u2","body":"<b>hi</b>","format":"html","replyToMsgId":"m1",)"
            R"("replyToFrom":"","replyToSnippet":"","forwardedFrom":"u3"})");
}

TEST(ChatBackoff, WaitsGrowWithJitterAndStartOverOnlyAfterALivedConnection) {
  ChatBackoff b{ChatTimings{}};
  std::vector<long> waits;
  for (int i = 0; i < 8; ++i) waits.push_back(static_cast<long>(b.afterDialFailure(0.5).count()));
  EXPECT_EQ(waits, (std::vector<long>{1000, 2000, 4000, 8000, 16000, 32000, 32000, 32000}));

  ChatBackoff j{ChatTimings{}};
  EXPECT_EQ(j.afterDialFailure(0.0).count(), 750);
  EXPECT_EQ(j.afterDialFailure(0.999).count(), 2499);

  // Accepted and closed at once, frameless: the waits keep growing.
  ChatBackoff quick{ChatTimings{}};
  EXPECT_EQ(quick.afterConnection(10ms, false, 0.5).count(), 1000);
  EXPECT_EQ(quick.afterConnection(10ms, false, 0.5).count(), 2000);
  EXPECT_EQ(quick.afterConnection(10ms, false, 0.5).count(), 4000);
  // A frame starts them over, but still waits.
  EXPECT_EQ(quick.afterConnection(10ms, true, 0.5).count(), 1000);
  EXPECT_EQ(quick.afterDialFailure(0.5).count(), 2000);
  // Thirty seconds of life: redialled at once, and the next failure waits the first delay.
  EXPECT_EQ(quick.afterConnection(30s, false, 0.5).count(), 0);
  EXPECT_EQ(quick.afterDialFailure(0.5).count(), 1000);
}

// ---- against a server --------------------------------------------------------------------------

ChatTimings quickTimings() {
  ChatTimings t;
  t.firstDelay = 100ms;
  t.maxDelay = 800ms;
  t.noSessionWait = 50ms;
  t.handshake = 2s;
  t.write = 300ms;
  t.close = 200ms;
  return t;
}

class ChatTest : public AreaTest {
 protected:
  ChatTest() {
    // The comms base URL leads to the socket server; the gateway stays the fake gateway.
    env.set("QRV_COMMS_URL", ws.baseURL());
    app = App::NewApp();
    methods = std::make_unique<bind::MethodTable>(*app);
    areas().chat.setTimings(quickTimings());
  }
  void TearDown() override { areas().chat.CloseChat(); }

  std::vector<std::string> payloads(const std::string& name) const {
    std::vector<std::string> out;
    for (const auto& e : shell.events())
      if (e.name == name) out.push_back(e.payloadJson);
    return out;
  }
  std::size_t statusCount(bool connected) const {
    const std::string want = connected ? R"({"connected":true})" : R"({"connected":false})";
    std::size_t n = 0;
    for (const auto& p : payloads("chat:status")) n += p == want;
    return n;
  }
  bool connected(std::size_t times = 1) {
    return FakeChatServer::waitFor(
        [&] { return statusCount(true) >= times && ws.openCount() >= 1; });
  }
  std::string tokenFor(const std::string& user) { return makeJWT({{"sub", user}, {"n", user}}); }

  FakeChatServer ws;
};

TEST_F(ChatTest, ConnectsWithTheBearerAndTurnsFramesIntoEvents) {
  EXPECT_EQ(call("ChatMe", "[]").text, R"("")");
  signIn();
  ASSERT_TRUE(connected());
  const auto ups = ws.upgrades();
  ASSERT_EQ(ups.size(), 1u);
  const std::string token = app->session().jwt;
  EXPECT_EQ(ups[0].authorization, "Bearer " + token);
  EXPECT_EQ(ups[0].target, "/ws/attorney-chat?token=" + queryEscape(token));
  EXPECT_EQ(call("ChatMe", "[]").text, "\"" + kUserID + "\"");

  const std::string msg = R"({"msgId":"m1","convoId":"c","from":"u1","to":"u2","body":"hi"})";
  ws.send(R"({"type":"message","message":)" + msg + "}");
  ws.send("not json at all");
  ws.send(R"({"type":"message","message":{"msgId":["wrong"]}})");
  ws.send(R"({"type":"presence","who":"u1"})");
  ws.send(R"({"type":"message","message":")" + std::string(2u << 20, 'x') + "\"}");  // too big
  ws.sendBinary(10);
  ws.send(R"({"type":"read","convoId":"c"})");
  ws.ping("are you there", 1);
  ws.send(R"({"type":"message"})");
  ASSERT_TRUE(FakeChatServer::waitFor([&] { return payloads("chat:message").size() >= 2; }));
  EXPECT_EQ(payloads("chat:message"), (std::vector<std::string>{msg, "null"}));
  EXPECT_EQ(payloads("chat:read"), (std::vector<std::string>{R"({"type":"read","convoId":"c"})"}));
  EXPECT_GE(ws.pongs(), 1u);
  // All of that on the one connection.
  EXPECT_EQ(ws.accepted(), 1u);
  EXPECT_EQ(statusCount(false), 0u);

  // A server that pings far too often is answered, and the connection still carries messages.
  ws.ping("x", 300);
  ws.send(R"({"type":"read","convoId":"d"})");
  ASSERT_TRUE(FakeChatServer::waitFor([&] { return payloads("chat:read").size() == 2; }));
  EXPECT_TRUE(FakeChatServer::waitFor([&] { return ws.pongs() >= 301; }));
  EXPECT_EQ(ws.accepted(), 1u);

  // Closing tells the page once, and nothing more arrives from the closed loop.
  ASSERT_TRUE(call("CloseChat", "[]").ok());
  EXPECT_TRUE(FakeChatServer::waitFor([&] { return ws.openCount() == 0; }));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(statusCount(false), 1u);
  EXPECT_EQ(ws.accepted(), 1u);
}

TEST_F(ChatTest, SendsAreCheckedWrittenAsFramesAndEchoed) {
  EXPECT_EQ(call("ChatSend", R"([" ","hi"])").text, "recipient and message required");
  EXPECT_EQ(call("ChatSend", R"(["u2"," "])").text, "recipient and message required");
  EXPECT_EQ(call("ChatSend", R"(["u2","hi"])").text, "chat not connected");
  EXPECT_EQ(call("ChatSendMessage", R"(["u2","hi",{"format":5}])").status,
            bind::CallOutcome::Status::BadArguments);
  signIn();
  ASSERT_TRUE(connected());
  ASSERT_TRUE(call("ChatSend", R"([" u2 "," hi "])").ok());
  auto out = call("ChatSendMessage",
                  R"(["u2","<b>yo</b>",{"format":"html","replyToMsgId":"m1","replyToFrom":"u2"}])");
  ASSERT_TRUE(out.ok()) << out.text;
  ASSERT_TRUE(call("ChatSendMessage", R"(["u2","fw",null])").ok());
  ASSERT_TRUE(FakeChatServer::waitFor([&] { return ws.received().size() == 3; }));
  EXPECT_EQ(
      ws.received(),
      (std::vector<std::string>{
          R"({"op":"send","to":"u2","body":"hi"})",
          R"({"op":"send","to":"u2","body":"<b>yo</b>","format":"html","replyToMsgId":"m1","replyToFrom":"u2","replyToSnippet":""})",
          R"({"op":"send","to":"u2","body":"fw"})"}));
  // The service echoes what was sent; only then does it reach the page.
  const std::string echo = R"({"msgId":"m9","from":")" + kUserID + R"(","to":"u2","body":"hi"})";
  ws.send(R"({"type":"message","message":)" + echo + "}");
  ASSERT_TRUE(FakeChatServer::waitFor([&] { return !payloads("chat:message").empty(); }));
  EXPECT_EQ(payloads("chat:message").front(), echo);
}

TEST_F(ChatTest, PingsKeepAQuietConnectionAliveAndSilenceEndsIt) {
  ChatTimings t = quickTimings();
  t.idle = 600ms;
  areas().chat.setTimings(t);
  signIn();
  ASSERT_TRUE(connected());
  // Pings more often than the idle limit: one connection throughout.
  for (int i = 0; i < 8; ++i) {
    ws.ping("beat");
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_EQ(ws.accepted(), 1u);
  EXPECT_EQ(statusCount(false), 0u);
  // Then nothing at all: the client gives up on it and dials again.
  EXPECT_TRUE(FakeChatServer::waitFor([&] { return statusCount(true) >= 2; }));
  EXPECT_GE(ws.accepted(), 2u);
  EXPECT_GE(statusCount(false), 1u);
}

TEST_F(ChatTest, AServerThatAcceptsAndClosesAtOnceIsRedialledWithGrowingWaits) {
  ws.setAcceptAndClose(true);
  signIn();
  std::this_thread::sleep_for(2s);
  // 100, 200, 400, 800, 800 ms (each ±25 %) between dials: a handful, never a storm.
  const std::size_t dials = ws.accepted();
  EXPECT_GE(dials, 3u);
  EXPECT_LE(dials, 7u);
  EXPECT_LE(payloads("chat:status").size(), 2 * dials + 1);
}

TEST_F(ChatTest, AConnectionThatLivedIsRedialledAtOnce) {
  ChatTimings t = quickTimings();
  t.firstDelay = 5s;  // a redial that waited would take this long
  t.lived = 300ms;
  areas().chat.setTimings(t);
  signIn();
  ASSERT_TRUE(connected());
  std::this_thread::sleep_for(400ms);
  ws.closeAll();
  EXPECT_TRUE(FakeChatServer::waitFor([&] { return ws.accepted() == 2; }, 3s));

  // A close in the middle of a fragmented message: nothing half-read reaches the page, and the
  // connection (which got a frame) starts its waits over.
  ASSERT_TRUE(connected(2));
  ws.sendFragmentThenClose(R"({"type":"message","mess)");
  EXPECT_TRUE(FakeChatServer::waitFor([&] { return statusCount(false) == 2; }));
  EXPECT_TRUE(payloads("chat:message").empty());
}

TEST_F(ChatTest, AStalledPeerCostsASendItsDeadlineAndBlocksNothingElse) {
  ws.setReading(false);
  signIn();
  ASSERT_TRUE(connected());
  // More than the socket buffers take while the peer reads nothing: without the deadline this
  // send would never return.
  const std::string big(12u << 20, 'a');
  auto sent = areas().chat.ChatSendMessage("u2", big, {});
  ASSERT_FALSE(sent.ok());
  EXPECT_NE(sent.error().text.find("timed out"), std::string::npos) << sent.error().text;
  // The dead connection is dropped and a new one dialled; sign-out is not held up.
  EXPECT_TRUE(FakeChatServer::waitFor([&] { return ws.accepted() >= 2; }));
  ASSERT_TRUE(connected(2));
  std::thread sender([&] { (void)areas().chat.ChatSendMessage("u2", big, {}); });
  std::this_thread::sleep_for(50ms);
  app->Logout();
  EXPECT_EQ(call("ChatMe", "[]").text, R"("")");
  sender.join();
}

TEST_F(ChatTest, IdentityChangesRedialAndTheTokenNeverReachesTheLog) {
  signIn();
  ASSERT_TRUE(connected());
  // A renewed token of the same user leaves the connection alone; the next dial uses it.
  const std::string renewed = tokenFor(kUserID);
  app->SetTokens(renewed, "r2");
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(ws.accepted(), 1u);

  // Another user's token: the connection closes and the new identity dials at once.
  std::FILE* captured = std::tmpfile();
  log::processLogger().setConsole(captured);
  const std::string other = "1b2c3d4e-0000-4000-8000-00000000bbbb";
  const std::string otherToken = tokenFor(other);
  app->SetTokens(otherToken, "r3");
  ASSERT_TRUE(FakeChatServer::waitFor([&] { return ws.accepted() == 2; }));
  EXPECT_EQ(ws.upgrades().back().authorization, "Bearer " + otherToken);
  EXPECT_EQ(call("ChatMe", "[]").text, "\"" + other + "\"");

  // Failures that may quote the token: a server error frame and a refused upgrade.
  ASSERT_TRUE(connected(2));
  ws.send(R"({"type":"error","message":"bad token )" + otherToken + R"("})");
  ws.setRefuse(401);
  std::this_thread::sleep_for(100ms);
  ws.closeAll();
  ASSERT_TRUE(FakeChatServer::waitFor([&] { return ws.upgrades().size() >= 4; }));
  areas().chat.CloseChat();
  log::processLogger().setConsole(stderr);
  std::rewind(captured);
  std::string logged;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, captured)) > 0;) logged.append(buf, n);
  std::fclose(captured);
  EXPECT_NE(logged.find("[chat] server error: bad token [redacted]"), std::string::npos) << logged;
  EXPECT_NE(logged.find("401"), std::string::npos) << logged;
  EXPECT_EQ(logged.find(otherToken), std::string::npos) << logged;
  EXPECT_EQ(logged.find(queryEscape(otherToken)), std::string::npos) << logged;
}

TEST_F(ChatTest, GoesThroughTheEnvironmentsProxyUnlessTheHostIsExempt) {
  signIn();  // before the proxy is named: the gateway's fake is reached directly
  ASSERT_TRUE(connected());
  FakeConnectProxy proxy;
  ScopedEnv proxied;
  proxied.unset("no_proxy");
  proxied.unset("NO_PROXY");
  proxied.set("http_proxy", "http://chat%20user:p%40ss@127.0.0.1:" + std::to_string(proxy.port()));
  areas().chat.CloseChat();
  app->SetTokens(tokenFor(kUserID), "r2");  // the chat starts again, through the proxy
  ASSERT_TRUE(
      FakeChatServer::waitFor([&] { return ws.accepted() == 2 && statusCount(true) >= 2; }));
  const std::string hostPort = ws.baseURL().substr(std::string("http://").size());
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0], "CONNECT " + hostPort + " HTTP/1.1\r\nHost: " + hostPort +
                                     "\r\nProxy-Authorization: Basic Y2hhdCB1c2VyOnBAc3M=\r\n\r\n");
  ws.send(R"({"type":"read","convoId":"through"})");
  EXPECT_TRUE(FakeChatServer::waitFor([&] { return payloads("chat:read").size() == 1; }));

  // A host the exemptions name goes direct.
  proxied.set("no_proxy", "localhost, .example.com,127.0.0.1");
  areas().chat.CloseChat();
  app->SetTokens(tokenFor(kUserID), "r3");
  ASSERT_TRUE(
      FakeChatServer::waitFor([&] { return ws.accepted() == 3 && statusCount(true) >= 3; }));
  EXPECT_EQ(proxy.requests().size(), 1u);
  areas().chat.CloseChat();
}

TEST_F(ChatTest, ConcurrentStopsAndStartsLeaveOneConnectionPerSession) {
  signIn();
  ASSERT_TRUE(connected());
  // Sign-out racing renewals, page-side closes and new sign-ins.
  for (int round = 0; round < 4; ++round) {
    std::vector<std::thread> threads;
    threads.emplace_back([&] { app->Logout(); });
    threads.emplace_back([&] { app->SetTokens(tokenFor(kUserID), "r"); });
    threads.emplace_back([&] { areas().chat.CloseChat(); });
    threads.emplace_back([&] { (void)areas().chat.ChatSend("u2", "hi"); });
    threads.emplace_back([&] { (void)call("ChatMe", "[]"); });
    for (auto& t : threads) t.join();
    signIn();
    ASSERT_TRUE(FakeChatServer::waitFor([&] { return ws.openCount() == 1; })) << round;
  }
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(ws.openCount(), 1u);
  app->Logout();
  EXPECT_TRUE(FakeChatServer::waitFor([&] { return ws.openCount() == 0; }));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(ws.openCount(), 0u);
  EXPECT_EQ(call("ChatMe", "[]").text, R"("")");
  // News of the ended session (a renewal answered late) starts nothing.
  const std::uint64_t ended = app->session().epoch - 1;
  areas().chat.setIdentity(kUserID, ended);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(ws.openCount(), 0u);
}

}  // namespace
}  // namespace qrv
