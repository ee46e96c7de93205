#pragma once
// The one HTTP client: pooled connections, HTTP/2 where offered, proxies from the environment,
// and the time limits every request shares. Safe to use from any number of threads.
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/errors.hpp"

namespace qrv {

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Whether the request may be sent again after it may have reached the server. Only reads
  // are; no layer (this client, libcurl below it) resends anything else.
  bool idempotent = false;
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
    std::chrono::milliseconds total{60000};           // the whole exchange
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

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Call once on the main thread before other threads start.
void initHttpGlobals();

}  // namespace qrv
