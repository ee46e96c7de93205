/*
 * Runs one blocking libcurl GET per call and passes what arrives to the caller's sink. `fetch`
 * keeps a Transfer on its own stack and gives its address to both callbacks, so they share the
 * sink, the stop token and the flags that tell afterwards who ended the transfer. `fetchSmall` is
 * a `fetch` whose sink fills a bounded string and whose own early stop counts as success.
 */
#include "areas/update_fetch.hpp"

#include <curl/curl.h>

#include <memory>

namespace qrv::update {

namespace {

struct EasyFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct Transfer {
  CURL* curl = nullptr;
  const BodySink* sink = nullptr;
  std::stop_token stop;
  bool started = false;
  bool stoppedBySink = false;
};

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  // Read at the first body bytes, because by then the headers of the final response are in.
  // Redirect bodies don't reach this callback while libcurl follows them.
  if (!t.started) {
    t.started = true;
    long status = 0;
    curl_off_t length = -1;
    curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (t.sink->start && !t.sink->start(static_cast<int>(status), length)) {
      // libcurl reports only a failed write, so this flag is what lets `fetch` tell a refusal by
      // the sink from a real error.
      t.stoppedBySink = true;
      return CURL_WRITEFUNC_ERROR;
    }
  }
  if (t.sink->piece && !t.sink->piece(std::string_view(data, n))) {
    t.stoppedBySink = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
}

// Nonzero makes libcurl abort. A requested stop therefore ends in libcurl's own error text, not in
// "stopped".
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->stop.stop_requested() ? 1 : 0;
}

}  // namespace

Result<int> fetch(const std::string& url, const FetchOptions& options, const BodySink& sink,
                  std::stop_token stop) {
  std::unique_ptr<CURL, EasyFree> curl(curl_easy_init());
  if (!curl) return Error{"could not start an HTTP transfer"};
  std::unique_ptr<curl_slist, ListFree> headers;
  if (options.noCache) headers.reset(curl_slist_append(nullptr, "Cache-Control: no-cache"));
  Transfer t{curl.get(), &sink, std::move(stop)};
  char errorText[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  // Governs redirect targets only; the first address falls under CURLOPT_PROTOCOLS_STR above and
  // may be plain http either way.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, options.allowPlainHttp ? "http,https" : "https");
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options.totalLimit.count()));
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 15000L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &onBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &onProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  const CURLcode code = curl_easy_perform(c);
  // Tested before `code`, which is also a failure when the sink refused a piece.
  if (t.stoppedBySink) return Error{"stopped"};
  if (code != CURLE_OK) {
    return Error{errorText[0] != '\0' ? std::string(errorText) : curl_easy_strerror(code)};
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (!t.started && sink.start) {
    // An empty body: the sink still learns the status.
    curl_off_t length = -1;
    curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (!sink.start(static_cast<int>(status), length)) return Error{"stopped"};
  }
  return static_cast<int>(status);
}

Result<SmallBody> fetchSmall(const std::string& url, const FetchOptions& options,
                             std::size_t maxBytes) {
  SmallBody out;
  bool full = false;
  BodySink sink{[&](int status, std::int64_t) {
                  // Kept here because a transfer cut at the limit returns an error from `fetch`,
                  // and the status would be lost with it.
                  out.status = status;
                  return true;
                },
                [&](std::string_view piece) {
                  // Can't wrap below zero, since no append goes past `maxBytes`. With a limit of
                  // 10 and 8 bytes held, a piece of 5 adds 2 and sets `full`.
                  const std::size_t room = maxBytes - out.body.size();
                  out.body.append(piece.substr(0, room));
                  full = piece.size() >= room;
                  return !full;
                }};
  auto r = fetch(url, options, sink);
  // Stopping once the limit is reached is how the rest goes unread, not a failure.
  if (!r && !(full && r.error().text == "stopped")) return r.error();
  return out;
}

}  // namespace qrv::update
