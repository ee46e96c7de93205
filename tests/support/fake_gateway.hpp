#pragma once
// An in-process stand-in for the gateway: answers GraphQL operations by their field name,
// with per-test overrides, and issues rotating tokens.
#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "app/encoding.hpp"
#include "support/fake_server.hpp"

namespace qrv::test {

using json = nlohmann::json;

// An unsigned JWT with the given payload.
inline std::string makeJWT(const json& payload) {
  return base64urlEncode(R"({"alg":"none"})") + "." + base64urlEncode(payload.dump()) + ".sig";
}

inline std::string gqlError(const std::string& message, const std::string& code = "") {
  json err = {{"message", message}};
  if (!code.empty()) err["extensions"] = {{"code", code}};
  return json{{"errors", json::array({err})}, {"data", nullptr}}.dump();
}

inline std::string gqlData(const json& data) { return json{{"data", data}}.dump(); }

class FakeGateway {
 public:
  using OpHandler = std::function<FakeReply(const json& variables, const FakeRequest& req)>;

  explicit FakeGateway(FakeServer::Connections mode = FakeServer::Connections::CloseEach)
      : server_([this](const FakeRequest& r) { return handle(r); }, mode) {}

  std::string url() const { return server_.url(); }
  FakeServer& server() { return server_; }
  const FakeServer& server() const { return server_; }

  // Answers the operation whose document contains `field` (e.g. "login(").
  void on(const std::string& field, OpHandler handler) {
    std::lock_guard lock(mu_);
    handlers_[field] = std::move(handler);
  }
  // The requests whose document contains `field`.
  std::vector<FakeRequest> requestsFor(const std::string& field) const {
    std::vector<FakeRequest> out;
    for (const auto& r : server_.requests()) {
      const json body = json::parse(r.body, nullptr, false);
      if (body.is_object() && body.value("query", "").find(field) != std::string::npos)
        out.push_back(r);
    }
    return out;
  }

 private:
  FakeReply handle(const FakeRequest& req) {
    const json body = json::parse(req.body, nullptr, false);
    const std::string query = body.is_object() ? body.value("query", "") : "";
    const json vars =
        body.is_object() && body.contains("variables") ? body["variables"] : json::object();
    // A body that is not GraphQL (a comms request) is routed by its path instead.
    const std::string& key = query.empty() ? req.path : query;
    OpHandler h;
    {
      std::lock_guard lock(mu_);
      for (const auto& [field, handler] : handlers_)
        if (key.find(field) != std::string::npos) h = handler;
    }
    if (!h) return FakeReply::json(gqlError("Cannot query field \"unknown\""), 200);
    return h(vars, req);
  }

  mutable std::mutex mu_;
  std::map<std::string, OpHandler> handlers_;
  FakeServer server_;
};

}  // namespace qrv::test
