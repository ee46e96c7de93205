#pragma once
// The one HTTP client: pooled connections, HTTP/2 where offered, proxies from the environment,
// and the time limits every request shares. Safe to use from any number of threads.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/errors.hpp"

namespace qrv {

struct HttpRequest {
  // Fills up to `max` bytes of a body being sent; returns how many (0 at its end), or nothing
  // to abandon the request.
  using BodyReader = std::function<std::optional<std::size_t>(char* out, std::size_t max)>;

  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Whether the request may be sent again after it may have reached the server. Only reads
  // are; no layer (this client, libcurl below it) resends anything else.
  bool idempotent = false;
  // A body read while it is sent, instead of `body`, for uploads too large to hold in memory;
  // `streamedSize` is its exact length. The answer's time limit starts once it has been sent.
  BodyReader streamBody{};
  std::int64_t streamedSize = 0;
  // Replaces the client's overall limit for this request.
  std::optional<std::chrono::milliseconds> totalLimit{};
  // Abandons a streamed body that makes no progress for this long.
  std::optional<std::chrono::milliseconds> sendStallLimit{};
};

struct HttpResponse {
  int status = 0;
  std::string statusLine;  // "200 OK"
  std::string body;
};

using HttpOutcome = std::variant<HttpResponse, TransportFault>;

class HttpClient {
 public:
  struct Limits {
    std::chrono::milliseconds total{60000};  // the whole exchange
    std::chrono::milliseconds tlsHandshake{10000};
    std::chrono::milliseconds responseHeaders{25000};  // from sending to the status line
    std::chrono::milliseconds expectContinue{1000};
    std::chrono::seconds idleConnection{25};
    // Idle connections kept for reuse, per host and in all. Active ones are not capped.
    long maxIdlePerHost = 8;
    long maxIdle = 100;
    std::size_t maxBodyBytes = 64u << 20;
  };

  HttpClient();
  explicit HttpClient(Limits limits);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends and waits for the whole answer. Any HTTP status is a response; only failures below
  // HTTP are faults.
  HttpOutcome send(HttpRequest request);
  // The same, but stops waiting once `stop` is requested: the caller then gets a fault at once
  // and the exchange ends on its own (its time limit, or this client's end).
  HttpOutcome send(HttpRequest request, std::stop_token stop);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Call once on the main thread before other threads start.
void initHttpGlobals();

}  // namespace qrv
