#pragma once
// A signed-in App whose fake knows a case for every call: the comms service names case
// "case-" + call id, and the gateway answers each case with its own member ("Member <case>
// Smith", "<case>@example.com") in Miami, FL. Calls listed in `failingCalls` cannot be read.
#include <mutex>
#include <set>
#include <string>

#include "support/area_fixture.hpp"

namespace qrv::test {

class LogTest : public AreaTest {
 protected:
  explicit LogTest(FakeServer::Connections mode = FakeServer::Connections::CloseEach)
      : AreaTest(mode) {}

  void SetUp() override {
    AreaTest::SetUp();
    signIn();
    gw.on("/api/calls/context", [this](const json&, const FakeRequest& r) {
      const std::string call = r.path.substr(r.path.find("callId=") + 7);
      {
        std::lock_guard lock(mu_);
        if (failingCalls.contains(call)) return FakeReply::json(R"({"error":"boom"})", 500);
      }
      return FakeReply::json(json{{"callId", call}, {"caseId", "case-" + call}}.dump());
    });
    gw.on("incidentType { id code }", [](const json& vars, const FakeRequest&) {
      const std::string kase = vars.value("id", "");
      return FakeReply::json(gqlData(
          {{"case",
            {{"id", kase},
             {"title", "t"},
             {"incidentTypeID", "it-1"},
             {"incidentType", {{"id", "it-1"}, {"code", "traffic_stop"}}},
             {"user",
              {{"email", kase + "@example.com"},
               {"displayName", "Member " + kase + " Smith"},
               {"phoneE164", "+15550001"}}},
             {"jurisdiction", {{"name", "Miami"}, {"region", "FL"}, {"countryISO2", "US"}}}}}}));
    });
    answer("incidentType { code } } }", {{"case", nullptr}});
    answer("caseIncidentForm(", {{"caseIncidentForm", json::array()}});
  }

  void failContextOf(const std::string& callId) {
    std::lock_guard lock(mu_);
    failingCalls.insert(callId);
  }

  std::size_t contextReads() const { return commsRequests("/api/calls/context").size(); }
  // Context loads, whether or not they asked the comms service for the call's case.
  std::size_t contextLoads() const { return sent("incidentType { code } } }"); }

 private:
  std::mutex mu_;
  std::set<std::string> failingCalls;
};

}  // namespace qrv::test
