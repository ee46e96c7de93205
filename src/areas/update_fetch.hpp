#pragma once
// The update feed's own HTTP client: no token, no gateway transport, proxies from the
// environment, redirects only to https (and to http in a development build, for the stand-in).
#include <chrono>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "app/result.hpp"

namespace qrv::update {

struct FetchOptions {
  std::chrono::milliseconds totalLimit{15000};
  bool allowPlainHttp = false;  // for redirects; the first address is the caller's choice
  bool noCache = false;         // sends Cache-Control: no-cache
};

struct BodySink {
  // Once, before the first byte: the status and the announced length (-1 when none). Returning
  // false ends the transfer.
  std::function<bool(int status, std::int64_t announced)> start;
  // Each piece of the body in order; false ends the transfer.
  std::function<bool(std::string_view piece)> piece;
};

// GETs `url` and hands the body to `sink`. The result is the final status; a transfer ended by
// the sink fails with "stopped", a failure below HTTP with libcurl's words.
Result<int> fetch(const std::string& url, const FetchOptions& options, const BodySink& sink,
                  std::stop_token stop = {});

struct SmallBody {
  int status = 0;
  std::string body;  // at most `maxBytes`
};
// GETs `url` and keeps at most `maxBytes` of its body (the rest is not read).
Result<SmallBody> fetchSmall(const std::string& url, const FetchOptions& options,
                             std::size_t maxBytes);

}  // namespace qrv::update
