#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "app/app.hpp"
#include "bind/methods.hpp"
#include "shell/bridge/bridge.hpp"
#include "shell/bridge/event_hub.hpp"

namespace qrv::shell::bridge {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kToken = "test-token-0123456789";

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shell = std::make_unique<BridgeShell>(
        table, Hooks{{}, [this] { return app->OnBeforeClose(); }, [this] { app->DetachShell(); }},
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

  for (const std::string& host : std::vector<std::string>{"evil.example:" + std::to_string(port), "127.0.0.1",
                                 "127.0.0.1:1", "localhost.evil:" + std::to_string(port)}) {
    auto c = client();
    auto res = c.Post("/bridge/call/Platform", {{"Host", host}}, "[]", "application/json");
    EXPECT_EQ(res->status, 403) << host;
    EXPECT_EQ(c.Get("/", {{"Host", host}})->status, 403) << host;
  }
  auto local = client();
  EXPECT_EQ(local.Post("/bridge/call/Platform", {{"Host", "localhost:" + std::to_string(port)}},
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

TEST(EventHub, SlowStreamIsClosedNotUnbounded) {
  EventHub hub;
  auto sub = hub.subscribe();
  for (int i = 0; i < 10001; ++i) hub.publish("e", "null");
  EXPECT_TRUE(sub->closed());
  EXPECT_EQ(sub->next(0ms).size(), 10000u);
}

TEST(EventHub, MultiLinePayloadStaysOneEvent) {
  EXPECT_EQ(formatServerSentEvent({"n", "a\nb"}), "event: n\ndata: a\ndata: b\n\n");
  EXPECT_EQ(formatServerSentEvent({"n", ""}), "event: n\ndata: null\n\n");
}

}  // namespace
}  // namespace qrv::shell::bridge
