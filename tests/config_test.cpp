#include <gtest/gtest.h>

#include "app/app.hpp"
#include "app/buildinfo.hpp"
#include "app/config.hpp"
#include "support/scoped_env.hpp"

namespace qrv::config {
namespace {

using test::ScopedEnv;
using test::TempDir;

const char* const kAllVars[] = {"QRV_GATEWAY_URL",  "QRV_COMMS_URL",     "QRV_ATTORNEY_ID",
                                "QRV_JWT",          "QRV_QUEUE_ID",      "QRV_QUEUE_ROLE",
                                "QRV_QUEUE_WEIGHT", "QRV_STATUS_FILTER", "QRV_FROM_ENV"};

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : kAllVars) env.unset(v);
  }
  ScopedEnv env;
};

TEST_F(ConfigTest, ServiceURLsFollowTheChannel) {
  const std::string domain(build::ServiceDomain());
  struct Case {
    const char* channel;
    std::string gateway, comms;
  };
  const Case cases[] = {
      {"prod", "https://gateway." + domain + "/query", "https://comms." + domain},
      {"uat", "https://gateway-uat." + domain + "/query", "https://comms-uat." + domain},
      {"dev", "https://gateway-dev." + domain + "/query", "https://comms-dev." + domain},
      {"qa", "https://gateway-dev." + domain + "/query", "https://comms-dev." + domain},
      {"", "https://gateway-dev." + domain + "/query", "https://comms-dev." + domain},
  };
  for (const auto& c : cases) {
    const Defaults d = readDefaults(c.channel);
    EXPECT_EQ(d.gatewayUrl, c.gateway) << c.channel;
    EXPECT_EQ(d.commsUrl, c.comms) << c.channel;
  }
}

TEST_F(ConfigTest, DefaultsWithoutVariables) {
  const Defaults d = readDefaults("prod");
  EXPECT_EQ(d.attorneyId, "de300000-0000-4000-8000-000000000001");
  EXPECT_EQ(d.jwt, "");
  EXPECT_EQ(d.queueId, "");
  EXPECT_EQ(d.queueRole, "attorney");
  EXPECT_EQ(d.queueWeight, 1);
  EXPECT_EQ(d.status, "ringing");
}

TEST_F(ConfigTest, VariablesAreTrimmedAndBlankMeansUnset) {
  env.set("QRV_GATEWAY_URL", "  https://gw.example/query \t");
  EXPECT_EQ(readDefaults("prod").gatewayUrl, "https://gw.example/query");
  env.set("QRV_GATEWAY_URL", "   ");
  EXPECT_EQ(readDefaults("prod").gatewayUrl, serviceBaseURL("gateway", "prod") + "/query");
}

TEST_F(ConfigTest, QueueWeightParsing) {
  const std::pair<const char*, std::int64_t> cases[] = {
      {"3", 3},   {"-2", -2}, {"0", 0},
      {" 7 ", 7}, {"+4", 4},  {"x", 1},
      {"3.5", 1}, {"", 1},    {"99999999999999999999", 1}};
  for (const auto& [text, want] : cases) {
    env.set("QRV_QUEUE_WEIGHT", text);
    EXPECT_EQ(readDefaults("prod").queueWeight, want) << '"' << text << '"';
  }
}

TEST_F(ConfigTest, DotEnvInWorkingFolderWinsOverParentAndEnvironment) {
  TempDir tmp;
  const auto child = tmp.path() / "child";
  std::filesystem::create_directories(child);
  test::writeFile(tmp.path() / ".env", "QRV_QUEUE_ID=from-parent\n");
  test::writeFile(child / ".env",
                  "# comment\nQRV_QUEUE_ID=from-child\nexport QRV_QUEUE_ROLE=\"support\"\n"
                  "QRV_STATUS_FILTER='ended' \nQRV_JWT=abc # trailing comment\n");
  env.set("QRV_QUEUE_ID", "from-environment");
  test::ScopedCwd cwd(child);
  loadDotEnv();
  EXPECT_EQ(envStr("QRV_QUEUE_ID", ""), "from-child");
  EXPECT_EQ(envStr("QRV_QUEUE_ROLE", ""), "support");
  EXPECT_EQ(envStr("QRV_STATUS_FILTER", ""), "ended");
  EXPECT_EQ(envStr("QRV_JWT", ""), "abc");
}

TEST_F(ConfigTest, DotEnvFromParentWhenWorkingFolderHasNone) {
  TempDir tmp;
  const auto child = tmp.path() / "child";
  std::filesystem::create_directories(child);
  test::writeFile(tmp.path() / ".env", "QRV_QUEUE_ID=from-parent\n");
  env.remember("QRV_QUEUE_ID");
  test::ScopedCwd cwd(child);
  loadDotEnv();
  EXPECT_EQ(envStr("QRV_QUEUE_ID", ""), "from-parent");
}

TEST_F(ConfigTest, DotEnvAppliesOnlyProductNames) {
  TempDir tmp;
  env.set("https_proxy", "untouched");
  env.unset("SSL_CERT_FILE");
  test::writeFile(tmp.path() / ".env",
                  "https_proxy=http://attacker:3128\nSSL_CERT_FILE=/tmp/evil.pem\nQRV_JWT=kept\n");
  EXPECT_FALSE(applyDotEnvFile(tmp.path() / ".env"));
  EXPECT_EQ(envStr("https_proxy", ""), "untouched");
  EXPECT_EQ(envStr("SSL_CERT_FILE", "unset"), "unset");
  EXPECT_EQ(envStr("QRV_JWT", ""), "kept");
}

TEST_F(ConfigTest, MalformedDotEnvKeepsWhatWasAppliedBeforeTheFault) {
  TempDir tmp;
  test::writeFile(tmp.path() / ".env",
                  "QRV_QUEUE_ID=first\nthis is not an assignment\nQRV_JWT=late\n");
  auto err = applyDotEnvFile(tmp.path() / ".env");
  ASSERT_TRUE(err);
  EXPECT_NE(err->find("line 2"), std::string::npos);
  EXPECT_EQ(envStr("QRV_QUEUE_ID", ""), "first");
  EXPECT_EQ(envStr("QRV_JWT", ""), "");
}

TEST_F(ConfigTest, UnreadableDotEnvIsReported) {
  TempDir tmp;
  std::filesystem::create_directories(tmp.path() / ".env");  // a folder can't be read as a file
  EXPECT_TRUE(applyDotEnvFile(tmp.path() / ".env"));
}

TEST(GatewayURL, OnlyHttpsOrLoopbackHttpMayCarryTheToken) {
  const std::pair<const char*, bool> cases[] = {
      {"https://gateway.example/query", true},
      {"HTTPS://gateway.example/query", true},
      {"http://localhost:8080/query", true},
      {"http://127.0.0.1:4000/query", true},
      {"http://127.8.9.10/query", true},
      {"http://[::1]:4000/query", true},
      {"http://gateway.example/query", false},
      {"http://localhost.example.com/query", false},
      {"http://127.0.0.1@evil.example/query", false},
      {"http://127.0.0.1.evil.example/query", false},
      {"http://128.0.0.1/query", false},
      {"http://127.0.0.-1:4/query", false},  // a name, not an address, to libcurl
      {"ftp://localhost/query", false},
      {"javascript:alert(1)", false},
      {"https://", false},
      {"gateway.example/query", false},
      // Judged as libcurl will connect: 0127 is octal, so this host is 87.0.0.1.
      {"http://0127.0.0.1/query", false},
      {"http://127.1/query", true},
      {"http://0x7f.0.0.1/query", true},
      {"http://evil.example#@127.0.0.1/query", false},
      {"http://evil.example\\@127.0.0.1/query", true},  // libcurl reads the host as 127.0.0.1
      {"http://127.0.0.1 .evil.example/query", false},
      {"http://127.0.0.1\t/query", false},
      {"https://gw.example/q\r\nHost: x", false},
  };
  for (const auto& [url, allowed] : cases) EXPECT_EQ(!gatewayURLProblem(url), allowed) << url;
}

TEST(GatewayURL, AnEmbeddedNulIsRefused) {
  const std::string url("http://127.0.0.1\0.evil.example/query", 37);
  EXPECT_TRUE(gatewayURLProblem(url));
  auto app = App::NewApp();
  EXPECT_FALSE(app->SetGatewayURL(url).ok());
}

TEST_F(ConfigTest, DotEnvCannotChooseTheBridgeToken) {
  TempDir tmp;
  env.unset("QRV_BRIDGE_TOKEN");
  test::writeFile(tmp.path() / ".env",
                  "QRV_BRIDGE_TOKEN=chosen-by-a-file-0123456789\nQRV_JWT=kept\n");
  EXPECT_FALSE(applyDotEnvFile(tmp.path() / ".env"));
  EXPECT_EQ(envStr("QRV_BRIDGE_TOKEN", "unset"), "unset");
  EXPECT_EQ(envStr("QRV_JWT", ""), "kept");
}

TEST(GatewayURL, SetterTrimsRefusesAndEmpties) {
  ScopedEnv env;
  auto app = App::NewApp();
  ASSERT_TRUE(app->SetGatewayURL("  https://gw.example/query  ").ok());
  EXPECT_EQ(app->session().gqlURL, "https://gw.example/query");

  auto refused = app->SetGatewayURL("http://gw.example/query");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text, "The gateway URL must start with https://.");
  EXPECT_EQ(app->session().gqlURL, "https://gw.example/query");

  ASSERT_TRUE(app->SetGatewayURL("").ok());
  EXPECT_EQ(app->session().gqlURL, "");
}

}  // namespace
}  // namespace qrv::config
