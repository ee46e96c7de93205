#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "app/app.hpp"
#include "bind/methods.hpp"
#include "support/scoped_env.hpp"

namespace qrv::bind {
namespace {

using Status = CallOutcome::Status;
using json = nlohmann::ordered_json;

class MethodTableTest : public ::testing::Test {
 protected:
  std::unique_ptr<App> app = App::NewApp();
  MethodTable table{*app};
};

std::vector<std::string> keysOf(const std::string& jsonText) {
  std::vector<std::string> keys;
  const json parsed = json::parse(jsonText);
  for (const auto& [k, _] : parsed.items()) keys.push_back(k);
  return keys;
}

TEST_F(MethodTableTest, RecordsKeepTheirKeyOrder) {
  auto v = table.call("GetAppVersion", "[]");
  ASSERT_TRUE(v.ok()) << v.text;
  EXPECT_EQ(keysOf(v.text),
            (std::vector<std::string>{"version", "channel", "display", "commit", "isDev"}));
  EXPECT_EQ(json::parse(v.text)["version"], "0.5.81");

  auto d = table.call("GetDefaults", "[]");
  ASSERT_TRUE(d.ok()) << d.text;
  EXPECT_EQ(keysOf(d.text),
            (std::vector<std::string>{"gatewayUrl", "commsUrl", "attorneyId", "jwt", "queueId",
                                      "queueRole", "queueWeight", "status"}));
  EXPECT_TRUE(json::parse(d.text)["queueWeight"].is_number_integer());

  auto m = table.call("MediaCaptureStats", "[]");
  EXPECT_EQ(m.text, R"({"handlerInstalled":false,"requests":0})");
  EXPECT_EQ(table.call("Platform", "[]").text, "\"linux\"");
  EXPECT_EQ(table.call("SetCallActive", "[true]").text, "null");
  EXPECT_TRUE(app->callActive());
}

TEST_F(MethodTableTest, BadCallsAreAnsweredWithPlainErrors) {
  struct Case {
    const char* method;
    const char* args;
    Status status;
    const char* text;
  };
  const Case cases[] = {
      {"NoSuchMethod", "[]", Status::UnknownMethod, "unknown method"},
      {"Startup", "[]", Status::UnknownMethod, "unknown method"},
      {"OnBeforeClose", "[]", Status::UnknownMethod, "unknown method"},
      {"SetCallActive", "[]", Status::BadArguments, "SetCallActive takes 1 argument, got 0"},
      {"SetCallActive", "[true, false]", Status::BadArguments,
       "SetCallActive takes 1 argument, got 2"},
      {"SetCallActive", "[\"yes\"]", Status::BadArguments,
       "SetCallActive: argument 1 must be a boolean"},
      {"LogClientEvent", "[\"INFO\", 3, \"d\"]", Status::BadArguments,
       "LogClientEvent: argument 2 must be a string"},
      {"GetAppVersion", "{}", Status::BadArguments, "the arguments must be a JSON array"},
      {"GetAppVersion", "not json", Status::BadArguments, "the arguments must be a JSON array"},
      {"GetAppVersion", "", Status::BadArguments, "the arguments must be a JSON array"},
      {"HasMethod", "[]", Status::BadArguments, "HasMethod takes 1 argument, got 0"},
      {"HasMethod", "[1]", Status::BadArguments, "HasMethod: argument 1 must be a string"},
      {"HasMethod", "[\"Platform\"]", Status::Ok, "true"},
      {"HasMethod", "[\"NoSuchMethod\"]", Status::Ok, "false"},
      {"SetGatewayURL", "[\"http://gw.example/query\"]", Status::Failed,
       "The gateway URL must start with https://."},
  };
  for (const auto& c : cases) {
    const auto out = table.call(c.method, c.args);
    EXPECT_EQ(out.status, c.status) << c.method << c.args;
    EXPECT_EQ(out.text, c.text) << c.method << c.args;
  }
  // Arguments nested deeper than any call needs are refused, never a stack overflow.
  std::string deep(100001, '[');
  deep.append(100001, ']');
  EXPECT_EQ(table.call("GetAppVersion", deep).status, Status::BadArguments);
}

TEST_F(MethodTableTest, OddTextReachesTheLogEscaped) {
  // Invalid UTF-8 inside a JSON string is refused by the parser, never a crash.
  EXPECT_EQ(table.call("LogClientEvent", "[\"INFO\",\"n\",\"\xff\"]").status, Status::BadArguments);
  EXPECT_TRUE(table.call("LogClientEvent", R"(["INFO","n","a\u0000b\nc"])").ok());
}

TEST_F(MethodTableTest, ConcurrentCallsAreIndependent) {
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        const auto url = "https://gw" + std::to_string(t) + ".example/query";
        if (!table.call("SetGatewayURL", "[\"" + url + "\"]").ok()) ++failures;
        if (!table.call("GetAppVersion", "[]").ok()) ++failures;
        const auto gql = app->session().gqlURL;
        if (gql.rfind("https://gw", 0) != 0 || gql.size() != url.size()) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace qrv::bind
