#pragma once
// A signed-in App against one in-process fake that answers both the gateway (POST /query) and
// the comms service (every other path).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/app.hpp"
#include "areas/areas.hpp"
#include "bind/methods.hpp"
#include "shell/headless.hpp"
#include "support/fake_gateway.hpp"
#include "support/scoped_env.hpp"

namespace qrv::test {

inline const std::string kUserID = "6f1c2a3b-0000-4000-8000-00000000aaaa";
inline const std::string kAttorneyID = "de300000-0000-4000-8000-000000000042";

class AreaTest : public ::testing::Test {
 protected:
  explicit AreaTest(FakeServer::Connections mode = FakeServer::Connections::CloseEach) : gw(mode) {
    env.set("QRV_COMMS_URL", gw.server().url(""));
    app = App::NewApp();
    methods = std::make_unique<bind::MethodTable>(*app);
    // The fake here is no chat service: the chat's socket stays quiet (chat tests turn it on).
    ChatTimings quiet;
    quiet.dial = false;
    app->areas().chat.setTimings(quiet);
  }
  // The shell goes before the application (it is declared after it): detach it first, as a
  // real shell does when it ends.
  ~AreaTest() override { app->DetachShell(); }
  void SetUp() override {
    app->Startup(shell);
    ASSERT_TRUE(app->SetGatewayURL(gw.url()).ok());
  }
  // Signs in through the gateway: `partner` is the login's attorney record ("" for none).
  void signIn(const json& roles = {"attorney"}, const std::string& partner = kAttorneyID,
              const std::string& user = kUserID) {
    const std::string access = makeJWT({{"sub", user}, {"roles", roles}});
    gw.on("login(", [=](const json&, const FakeRequest&) {
      return FakeReply::json(gqlData({{"login",
                                       {{"accessToken", access},
                                        {"refreshToken", "r"},
                                        {"userID", user},
                                        {"roles", roles},
                                        {"otherSessionsRevoked", false}}}}));
    });
    gw.on("partnerAttorneyByUser", [=](const json&, const FakeRequest&) {
      return FakeReply::json(
          gqlData({{"partnerAttorneyByUser", partner.empty() ? json() : json{{"id", partner}}}}));
    });
    auto r = app->LoginAttorney("a@b.c", "password1");
    ASSERT_TRUE(r.ok()) << r.error().text;
  }
  // Answers `field` with `data` and counts the requests.
  void answer(const std::string& field, const json& data) {
    gw.on(field,
          [data](const json&, const FakeRequest&) { return FakeReply::json(gqlData(data)); });
  }
  void answerComms(const std::string& path, const std::string& body, int status = 200) {
    gw.on(path, [=](const json&, const FakeRequest&) { return FakeReply::json(body, status); });
  }
  // The variables of the last request whose document contains `field`.
  json varsOf(const std::string& field) const {
    auto reqs = gw.requestsFor(field);
    if (reqs.empty()) return nullptr;
    const json body = json::parse(reqs.back().body);
    return body.contains("variables") ? body["variables"] : json::object();
  }
  std::size_t sent(const std::string& field) const { return gw.requestsFor(field).size(); }
  // Requests to the comms service whose path begins with `prefix`.
  std::vector<FakeRequest> commsRequests(const std::string& prefix) const {
    std::vector<FakeRequest> out;
    for (const auto& r : gw.server().requests())
      if (r.path.rfind(prefix, 0) == 0) out.push_back(r);
    return out;
  }
  // Calls a bound method as the page does; the result's JSON, or the failure's text.
  bind::CallOutcome call(const std::string& method, const std::string& args) {
    return methods->call(method, args);
  }

  Areas& areas() { return app->areas(); }

  ScopedEnv env;
  FakeGateway gw;
  std::unique_ptr<App> app;
  std::unique_ptr<bind::MethodTable> methods;
  shell::HeadlessShell shell{{}};
};

}  // namespace qrv::test
