#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "app/app.hpp"
#include "bind/methods.hpp"
#include "shell/assets.hpp"
#include "shell/bridge/bridge.hpp"
#include "shell/bridge/event_hub.hpp"

namespace qrv::shell::bridge {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kToken = "test-token-0123456789";

// A raw connection to the bridge, for clients no library would be: trickling, lying about
// their length, or never reading.
class RawClient {
 public:
  explicit RawClient(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    timeval tv{5, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~RawClient() { ::close(fd_); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;
  bool connected() const { return connected_; }
  bool send(std::string_view text) {
    return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  }
  // Whatever arrives before the peer closes or 5 s pass.
  std::string readSome() {
    char buf[4096];
    const auto n = ::recv(fd_, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
  }

 private:
  int fd_;
  bool connected_ = false;
};

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shell = std::make_unique<BridgeShell>(
        table,
        Hooks{{},
              [this] { return app->OnBeforeClose(); },
              [this] { app->DetachShell(); },
              [this](const std::vector<std::string>& paths) { app->OnFilesDropped(paths); }},
        BridgeOptions{0, true, kToken});
    auto p = shell->start();
    ASSERT_TRUE(p.ok());
    port = p.value();
    app->Startup(*shell);
    waiter = std::thread([this] { shell->wait(); });
  }
  void TearDown() override {
    shell->stop();
    waiter.join();
  }

  httplib::Client client() {
    httplib::Client c("127.0.0.1", port);
    c.set_bearer_token_auth(kToken);
    return c;
  }
  httplib::Result post(const std::string& path, const std::string& body) {
    return client().Post(path.c_str(), body, "application/json");
  }

  std::unique_ptr<App> app = App::NewApp();
  bind::MethodTable table{*app};
  std::unique_ptr<BridgeShell> shell;
  std::thread waiter;
  int port = 0;
};

TEST_F(BridgeTest, CallsAnswerWithResultOrError) {
  auto ok = post("/bridge/call/Platform", "[]");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(json::parse(ok->body), json({{"result", "linux"}}));

  auto failed = post("/bridge/call/SetGatewayURL", R"(["ftp://x"])");
  EXPECT_EQ(failed->status, 200);
  EXPECT_EQ(json::parse(failed->body)["error"], "The gateway URL must start with https://.");

  // Answers go out as they are, even to a client that would take brotli: compressing a large
  // log page cost seconds over loopback.
  auto plain = client();
  plain.set_decompress(false);
  auto raw = plain.Post("/bridge/call/Platform", {{"Accept-Encoding", "br, gzip"}}, "[]",
                        "application/json");
  ASSERT_TRUE(raw);
  EXPECT_FALSE(raw->has_header("Content-Encoding"));
  EXPECT_EQ(json::parse(raw->body), json({{"result", "linux"}}));

  EXPECT_EQ(post("/bridge/call/Nope", "[]")->status, 404);
  EXPECT_EQ(json::parse(post("/bridge/call/Nope", "[]")->body)["error"], "unknown method");
  EXPECT_EQ(post("/bridge/call/Platform", "{}")->status, 400);
  EXPECT_EQ(post("/bridge/call/SetCallActive", "[1]")->status, 400);
}

TEST_F(BridgeTest, RefusesMissingTokenAndForeignHosts) {
  httplib::Client anonymous("127.0.0.1", port);
  EXPECT_EQ(anonymous.Post("/bridge/call/Platform", "[]", "application/json")->status, 401);
  auto wrong = client();
  wrong.set_bearer_token_auth("test-token-0123456780");
  EXPECT_EQ(wrong.Post("/bridge/call/Platform", "[]", "application/json")->status, 401);

  for (const std::string& host :
       std::vector<std::string>{"evil.example:" + std::to_string(port), "127.0.0.1", "127.0.0.1:1",
                                "localhost.evil:" + std::to_string(port)}) {
    auto c = client();
    auto res = c.Post("/bridge/call/Platform", {{"Host", host}}, "[]", "application/json");
    EXPECT_EQ(res->status, 403) << host;
    EXPECT_EQ(c.Get("/", {{"Host", host}})->status, 403) << host;
  }
  auto local = client();
  EXPECT_EQ(local
                .Post("/bridge/call/Platform", {{"Host", "localhost:" + std::to_string(port)}},
                      "[]", "application/json")
                ->status,
            200);
}

TEST_F(BridgeTest, ServesThePageWithAPolicy) {
  auto res = httplib::Client("127.0.0.1", port).Get("/");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_NE(res->get_header_value("Content-Type").find("text/html"), std::string::npos);
  EXPECT_NE(res->get_header_value("Content-Security-Policy").find("default-src 'self'"),
            std::string::npos);
  EXPECT_EQ(httplib::Client("127.0.0.1", port).Get("/no/such/file.js")->status, 404);
}

TEST_F(BridgeTest, TokenAndSizeAreJudgedBeforeAnyBodyIsRead) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  RawClient anonymous(port);
  ASSERT_TRUE(anonymous.send("POST /bridge/call/Platform HTTP/1.1\r\n" + host +
                             "Content-Length: 1000000000\r\n\r\n"));
  EXPECT_EQ(anonymous.readSome().rfind("HTTP/1.1 401", 0), 0u);  // without a byte of the body

  RawClient oversized(port);
  ASSERT_TRUE(oversized.send("POST /bridge/call/Platform HTTP/1.1\r\n" + host +
                             "Authorization: Bearer " + kToken +
                             "\r\nContent-Length: 2000000\r\n\r\n"));
  EXPECT_EQ(oversized.readSome().rfind("HTTP/1.1 413", 0), 0u);
}

TEST_F(BridgeTest, SlowClientsAndOpenStreamsLeaveCallsAnswered) {
  // Clients that trickle a header byte now and then, more than any fixed pool would hold.
  std::vector<std::unique_ptr<RawClient>> slow;
  for (int i = 0; i < 80; ++i) {
    slow.push_back(std::make_unique<RawClient>(port));
    ASSERT_TRUE(slow.back()->connected());
    slow.back()->send("P");
  }
  // Event streams up to the cap, and one past it.
  std::vector<std::unique_ptr<RawClient>> streams;
  const std::string request =
      "GET /bridge/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
      "\r\nAuthorization: Bearer " + kToken + "\r\n\r\n";
  std::string lastAnswer;
  for (int i = 0; i < 17; ++i) {
    streams.push_back(std::make_unique<RawClient>(port));
    ASSERT_TRUE(streams.back()->send(request));
    lastAnswer = streams.back()->readSome();
  }
  EXPECT_EQ(lastAnswer.rfind("HTTP/1.1 503", 0), 0u) << lastAnswer.substr(0, 40);
  auto call = post("/bridge/call/Platform", "[]");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->status, 200);
}

TEST_F(BridgeTest, AssetsAreServedInTheStoredEncodingTheClientAccepts) {
  // The largest script has stored encodings when the front end was built; the test build may
  // carry only a placeholder page, which has none.
  const Asset* page = findAsset("/index.html");
  ASSERT_TRUE(page);
  struct Case {
    const char* accept;
    std::string_view body;
    const char* encoding;
  };
  const Case cases[] = {
      {"gzip, deflate, br", page->brotli.empty() ? page->plain : page->brotli,
       page->brotli.empty() ? "" : "br"},
      {"gzip", page->gzip.empty() ? page->plain : page->gzip, page->gzip.empty() ? "" : "gzip"},
      {"br;q=0, gzip;q=0.0", page->plain, ""},
      {"identity", page->plain, ""},
  };
  for (const auto& c : cases) {
    httplib::Client plain("127.0.0.1", port);
    plain.set_decompress(false);
    auto res = plain.Get("/", {{"Accept-Encoding", c.accept}});
    ASSERT_TRUE(res) << c.accept;
    EXPECT_EQ(res->get_header_value("Content-Encoding"), c.encoding) << c.accept;
    EXPECT_EQ(res->body, c.body) << c.accept;
    EXPECT_EQ(res->get_header_value("Cache-Control"), "no-cache");
  }
}

TEST_F(BridgeTest, EventsStreamInOrderAndCloseIsGuarded) {
  std::string received;
  std::atomic<bool> open{false};
  auto reader = std::thread([&] {
    auto c = client();
    c.Get("/bridge/events", [&](const char* data, std::size_t len) {
      received.append(data, len);
      open = true;
      return received.find("event: done") == std::string::npos;
    });
  });
  while (!open) std::this_thread::sleep_for(5ms);

  post("/bridge/call/SetCallActive", "[true]");
  post("/bridge/call/WindowClose", "[]");  // refused: emits app:exit-blocked
  post("/bridge/test/emit", R"({"name":"chat:status","payload":{"connected":true}})");
  post("/bridge/test/emit", R"({"name":"done"})");
  reader.join();
  const auto blocked = received.find("event: app:exit-blocked\ndata: null\n\n");
  const auto status = received.find("event: chat:status\ndata: {\"connected\":true}\n\n");
  ASSERT_NE(blocked, std::string::npos) << received;
  ASSERT_NE(status, std::string::npos) << received;
  EXPECT_LT(blocked, status);
}

TEST_F(BridgeTest, ASimulatedDropReachesTheBackEndThenThePage) {
  std::string received;
  std::atomic<bool> open{false};
  auto reader = std::thread([&] {
    auto c = client();
    c.Get("/bridge/events", [&](const char* data, std::size_t len) {
      received.append(data, len);
      open = true;
      return received.find("event: shell:file-drop") == std::string::npos;
    });
  });
  while (!open) std::this_thread::sleep_for(5ms);
  const std::string notDropped = json::parse(
      post("/bridge/call/ChatSendFilePaths", R"(["u2",["/no/such/a.pdf"]])")->body)["error"];
  EXPECT_NE(notDropped.find("Only files dropped"), std::string::npos) << notDropped;

  EXPECT_EQ(post("/bridge/test/drop", R"({"x":3,"y":"bad","paths":["/no/such/a.pdf"]})")->status,
            200);
  reader.join();
  EXPECT_NE(received.find("event: shell:file-drop\n"
                          R"(data: {"paths":["/no/such/a.pdf"],"x":3.0,"y":0.0})"),
            std::string::npos)
      << received;
  // The dropped path is now accepted, and fails only for being absent.
  const std::string afterDrop = json::parse(
      post("/bridge/call/ChatSendFilePaths", R"(["u2",["/no/such/a.pdf"]])")->body)["error"];
  EXPECT_EQ(afterDrop, "\u201ca.pdf\u201d could not be read: No such file or directory.");
  EXPECT_EQ(post("/bridge/test/drop", R"({"paths":"x"})")->status, 400);
}

TEST(EventHub, SlowStreamIsClosedNotUnbounded) {
  EventHub hub;
  auto sub = hub.subscribe();
  for (int i = 0; i < 10001; ++i) hub.publish("e", "null");
  EXPECT_TRUE(sub->closed());
  EXPECT_EQ(sub->next(0ms).size(), 10000u);
}

TEST(EventHub, ALaterStreamStartsWithTheLatestStandingStateOnly) {
  EventHub hub;
  hub.publish("chat:status", R"({"connected":false})");
  hub.publish("chat:message", R"({"msgId":"m1"})");
  hub.publish("chat:status", R"({"connected":true})");
  auto sub = hub.subscribe();
  auto first = sub->next(std::chrono::milliseconds(0));
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].name, "chat:status");
  EXPECT_EQ(first[0].payloadJson, R"({"connected":true})");
  hub.publish("chat:status", R"({"connected":false})");
  auto live = sub->next(std::chrono::milliseconds(0));
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(live[0].payloadJson, R"({"connected":false})");
}

TEST(EventHub, MultiLinePayloadStaysOneEvent) {
  EXPECT_EQ(formatServerSentEvent({"n", "a\nb"}), "event: n\ndata: a\ndata: b\n\n");
  EXPECT_EQ(formatServerSentEvent({"n", ""}), "event: n\ndata: null\n\n");
}

}  // namespace
}  // namespace qrv::shell::bridge
