/*
 * Runs HTTP exchanges on one network thread around a libcurl multi handle, while callers block on
 * a future. send() wraps the request in a Transfer, queues it under the mutex and wakes the
 * thread; loop() empties the queue, start() gives each Transfer an easy handle, and libcurl calls
 * back into it for headers, body, upload data and progress. A callback that ends a transfer sets a
 * flag on it first, and fault() later turns that flag into a cause. The promise is fulfilled by
 * finish(), or by the shutdown part of loop().
 */
#include "app/http_client.hpp"

#include <curl/curl.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "app/strings.hpp"

namespace qrv {

namespace {

using Clock = std::chrono::steady_clock;

// An unlisted code gives an empty string, and finish() then shows the bare number, such as "418".
std::string reasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 304:
      return "Not Modified";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 413:
      return "Request Entity Too Large";
    case 422:
      return "Unprocessable Entity";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return {};
  }
}

// Without a recorded system error err is 0, which, like any unlisted code, yields the caller's
// fallback.
TransportFault::Cause causeOfErrno(long err, TransportFault::Cause fallback) {
  using C = TransportFault::Cause;
  switch (err) {
    case ETIMEDOUT:
      return C::TimedOut;
    case ECONNREFUSED:
      return C::ConnectionRefused;
    case ECONNRESET:
      return C::ConnectionReset;
    case ECONNABORTED:
      return C::ConnectionAborted;
    case EHOSTUNREACH:
      return C::HostUnreachable;
    case ENETUNREACH:
      return C::NetworkUnreachable;
    case ENETDOWN:
      return C::NetworkDown;
    case EPIPE:
      return C::BrokenPipe;
    default:
      return fallback;
  }
}

}  // namespace

// libcurl must be initialised before its other calls; call_once lets every Impl ask for it even
// when main already has.
void initHttpGlobals() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One transfer from queueing to its answer.
struct Transfer {
  HttpRequest request;
  HttpResponse response;
  // Must be fulfilled once only, since a second set_value throws.
  std::promise<HttpOutcome> done;
  // Null while the transfer is queued, because start() creates it on the network thread.
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  Clock::time_point started;
  // Once set, the limits on response headers and on stalled sending no longer apply.
  bool gotStatus = false;
  // This flag and the ones below record why a callback gave up, which libcurl's result code alone
  // does not tell.
  bool tooLarge = false;
  bool headerTimeout = false;
  bool tlsTimeout = false;
  bool sendStalled = false;
  bool bodyAbandoned = false;
  // Sending progress of a streamed body: the answer's clock starts once all of it left.
  curl_off_t lastSent = -1;
  // Moves whenever the sent count differs from lastSent, whose initial -1 makes even a first
  // report of 0 bytes count as progress.
  Clock::time_point lastSendProgress;
  std::optional<Clock::time_point> bodySent;
  // libcurl sends a request again by itself when a reused connection dies before any answer
  // byte; for a request that is not idempotent the second attempt is stopped here.
  int attempts = 0;
  bool resendStopped = false;
  // Kept so that finish() lowers the same counter that start() raised.
  std::string hostKey;
  char errbuf[CURL_ERROR_SIZE] = {};
  const HttpClient::Limits* limits = nullptr;

  // libcurl does not copy the header list, so it is freed here. The easy handle must already be
  // out of the multi handle, which finish() and the shutdown in loop() see to.
  ~Transfer() {
    if (headers) curl_slist_free_all(headers);
    if (easy) curl_easy_cleanup(easy);
  }
};

// The thread is the last member and starts as the constructor's last step, so loop() finds
// everything else ready.
struct HttpClient::Impl {
  Limits limits;
  CURLM* multi = nullptr;
  std::mutex mu;
  std::deque<std::unique_ptr<Transfer>> queued;             // guarded by mu
  bool stopping = false;                                    // guarded by mu
  std::vector<std::unique_ptr<Transfer>> running;           // network thread only
  std::map<std::string, long, std::less<>> runningPerHost;  // network thread only
  std::thread thread;

  explicit Impl(Limits l) : limits(l) {
    initHttpGlobals();
    multi = curl_multi_init();
    // Active connections are not capped (a capped host queues calls inside libcurl while their
    // header clocks run); what is capped is the idle pool, here in all and per host in start().
    curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, limits.maxIdle);
    curl_multi_setopt(multi, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
    thread = std::thread([this] { loop(); });
  }

  // The flag is set before the wakeup, so the roused loop sees it on its next pass. The join comes
  // before the cleanup because the thread uses the multi handle until it returns.
  ~Impl() {
    {
      std::lock_guard lock(mu);
      stopping = true;
    }
    curl_multi_wakeup(multi);
    thread.join();
    curl_multi_cleanup(multi);
  }

  // Called once per piece of the body. The cap is tested before appending, so the stored body
  // never exceeds it: with the default of 67108864 bytes a body of just that size passes, and one
  // byte more ends the transfer.
  static size_t onBody(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t len = size * n;
    if (t->response.body.size() + len > t->limits->maxBodyBytes) {
      t->tooLarge = true;
      return 0;  // aborts the transfer
    }
    t->response.body.append(data, len);
    return len;
  }

  static size_t onHeader(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::string_view line(data, size * n);
    if (line.rfind("HTTP/", 0) == 0) {
      // A new response begins (after a 100 Continue, for instance).
      t->gotStatus = true;
      // "HTTP/1.1 200 OK" leaves "200 OK", and "HTTP/2 200" leaves "200", which finish()
      // completes. A line without a space leaves an empty text. A later status line overwrites an
      // earlier one, so the final response's line remains.
      std::string_view rest = trimSpace(
          line.substr(line.find(' ') == std::string_view::npos ? line.size() : line.find(' ') + 1));
      t->response.statusLine = std::string(rest);
    }
    return size * n;
  }

  // A count of 0 is the normal end of the body, while an empty optional means that the source
  // failed and must abort the request, or a truncated body could pass for a whole one.
  static size_t onReadBody(char* out, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    auto got = t->request.streamBody(out, size * n);
    if (!got) {
      t->bodyAbandoned = true;
      return CURL_READFUNC_ABORT;
    }
    return *got;
  }

  // Enforces the limits that libcurl is not given: stalled sending, response headers and the TLS
  // handshake. Returning 1 aborts the transfer. loop() sleeps for at most 1000 ms, so a limit can
  // be noticed up to about a second late.
  static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
    auto* t = static_cast<Transfer*>(user);
    const auto now = Clock::now();
    auto headerClock = t->started;
    if (t->request.streamBody) {
      if (ulnow != t->lastSent) {
        t->lastSent = ulnow;
        t->lastSendProgress = now;
      }
      // Until the whole stream has left, only the stall limit counts here. A status line that
      // arrives early ends this phase too.
      if (ulnow < t->request.streamedSize && !t->gotStatus) {
        if (t->request.sendStallLimit && now - t->lastSendProgress > *t->request.sendStallLimit) {
          t->sendStalled = true;
          return 1;
        }
        return 0;  // still sending: the answer is not due yet
      }
      // Set once, so later calls do not restart the answer's clock. With the default 25 s, a body
      // that has left after 20 s gives the server until second 45; a request without a stream has
      // until second 25.
      if (!t->bodySent) t->bodySent = now;
      headerClock = *t->bodySent;
    }
    const auto elapsed = now - t->started;
    if (!t->gotStatus && now - headerClock > t->limits->responseHeaders) {
      t->headerTimeout = true;
      return 1;
    }
    // Both values are microseconds since the transfer began and stay 0 until the step is done.
    // Connected at 200 ms without a finished handshake, the default 10 s limit strikes after 10.2
    // s. Plain http has no handshake to finish, hence the scheme test.
    curl_off_t connected = 0, handshaken = 0;
    curl_easy_getinfo(t->easy, CURLINFO_CONNECT_TIME_T, &connected);
    curl_easy_getinfo(t->easy, CURLINFO_APPCONNECT_TIME_T, &handshaken);
    if (connected > 0 && handshaken == 0 && startsWithNoCase(t->request.url, "https://") &&
        elapsed - std::chrono::microseconds(connected) > t->limits->tlsHandshake) {
      t->tlsTimeout = true;
      return 1;
    }
    return 0;
  }

  // libcurl calls this when a connection is ready, just before the request goes out. The first
  // attempt finds 0 and passes; a second finds 1 and is aborted unless the request is idempotent.
  // fault() also reads the count to tell whether sending was ever tried.
  static int onPrereq(void* user, char*, char*, int, int) {
    auto* t = static_cast<Transfer*>(user);
    if (t->attempts++ > 0 && !t->request.idempotent) {
      t->resendStopped = true;
      return CURL_PREREQFUNC_ABORT;
    }
    return CURL_PREREQFUNC_OK;
  }

  // "scheme://authority" of a URL: the unit connections are pooled by.
  static std::string hostKeyOf(std::string_view url) {
    const auto scheme = url.find("://");
    if (scheme == std::string_view::npos) return std::string(url);
    // The search starts behind "://" so that its slashes do not end the key. With no path, query
    // or fragment, end is npos and the whole URL is kept. Lower case makes "Host" and "host" share
    // one counter.
    const auto end = url.find_first_of("/?#", scheme + 3);
    return toLowerASCII(url.substr(0, end));
  }

  // Runs on the network thread and takes ownership. libcurl receives raw pointers to the Transfer
  // and its buffers; they stay valid because only the unique_ptr moves into running, not the
  // object.
  void start(std::unique_ptr<Transfer> t) {
    t->limits = &limits;
    t->started = Clock::now();
    t->easy = curl_easy_init();
    CURL* e = t->easy;
    curl_easy_setopt(e, CURLOPT_URL, t->request.url.c_str());
    // Keeps libcurl from using signals for its time-outs, which would not suit a program with
    // several threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // finish() gets the Transfer back from the easy handle through this pointer.
    curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errbuf);
    // Any other scheme fails as CURLE_UNSUPPORTED_PROTOCOL, which fault() reports as never sent.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2TLS);
    // The request's own limit wins over the client's. libcurl takes 0 to mean no limit.
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS,
                     static_cast<long>(t->request.totalLimit.value_or(limits.total).count()));
    curl_easy_setopt(e, CURLOPT_EXPECT_100_TIMEOUT_MS,
                     static_cast<long>(limits.expectContinue.count()));
    curl_easy_setopt(e, CURLOPT_MAXAGE_CONN, static_cast<long>(limits.idleConnection.count()));
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Impl::onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Impl::onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Impl::onProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, t.get());
    // Progress calls are off by default; without this line onProgress would not run and its limits
    // would be lost.
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &Impl::onPrereq);
    curl_easy_setopt(e, CURLOPT_PREREQDATA, t.get());
    // Over TLS, wait for a connection being set up rather than open another: it may multiplex.
    if (startsWithNoCase(t->request.url, "https://")) curl_easy_setopt(e, CURLOPT_PIPEWAIT, 1L);
    // Beyond the per-host idle cap, a connection serves its request and then closes.
    t->hostKey = hostKeyOf(t->request.url);
    // The count before the increment decides. With the default cap of 8, the first eight transfers
    // to a host find 0 to 7 and leave their connections reusable; a ninth alongside them finds 8
    // and has its connection closed.
    if (runningPerHost[t->hostKey]++ >= limits.maxIdlePerHost)
      curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
    const std::string method = toUpperASCII(t->request.method);
    if (method == "GET") {
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
      curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (t->request.streamBody) {
      t->lastSendProgress = t->started;
      // The POST option selects sending through the read callback; CUSTOMREQUEST then changes only
      // the method word, so PUT or PATCH can stream as well.
      curl_easy_setopt(e, CURLOPT_POST, 1L);
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
      curl_easy_setopt(e, CURLOPT_READFUNCTION, &Impl::onReadBody);
      curl_easy_setopt(e, CURLOPT_READDATA, t.get());
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(t->request.streamedSize));
    } else {
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
      // libcurl keeps this pointer without copying, so the body must stay untouched in the
      // Transfer until the end. The explicit size below allows zero bytes inside it.
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->request.body.data());
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(t->request.body.size()));
    }
    // A header with an empty value ("Expect:") removes the one libcurl would add.
    for (const auto& [name, value] : t->request.headers)
      t->headers =
          curl_slist_append(t->headers, (value.empty() ? name + ":" : name + ": " + value).c_str());
    // Without a body type of our own, curl would announce a form.
    if (method != "GET" && method != "HEAD")
      t->headers = curl_slist_append(t->headers, "Content-Type:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);
    // Adding only registers the handle. loop() drives it afterwards, when running already holds
    // the Transfer that finish() looks for.
    curl_multi_add_handle(multi, e);
    running.push_back(std::move(t));
  }

  // Takes the handle and code by value because removing the handle invalidates the CURLMsg they
  // came from. The Transfer moves from running into a local, so its handle lives through the
  // queries below and is freed on return.
  void finish(CURL* easy, CURLcode code) {
    Transfer* raw = nullptr;
    curl_easy_getinfo(easy, CURLINFO_PRIVATE, &raw);
    curl_multi_remove_handle(multi, easy);
    auto it = std::find_if(running.begin(), running.end(), [&](auto& p) { return p.get() == raw; });
    if (it == running.end()) return;
    std::unique_ptr<Transfer> t = std::move(*it);
    running.erase(it);
    // Undoes the increment in start(). Dropping a host at 0 keeps the map from growing with every
    // host ever called.
    if (auto h = runningPerHost.find(t->hostKey); h != runningPerHost.end() && --h->second <= 0)
      runningPerHost.erase(h);
    if (code == CURLE_OK) {
      long status = 0;
      curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
      t->response.status = static_cast<int>(status);
      // A status line of "404" becomes "404 Not Found", while one that brought its own phrase is
      // kept as received.
      const std::string reason = reasonPhrase(t->response.status);
      // HTTP/2 has no reason phrase; show one like HTTP/1.1 does.
      if (t->response.statusLine.find(' ') == std::string::npos)
        t->response.statusLine = std::to_string(status) + (reason.empty() ? "" : " " + reason);
      t->done.set_value(std::move(t->response));
      return;
    }
    t->done.set_value(fault(*t, code));
  }

  // Combines libcurl's code, the system error and the callbacks' flags. neverSent starts false and
  // becomes true only where the request cannot have left, because callers may repeat a changing
  // request on the strength of it.
  TransportFault fault(Transfer& t, CURLcode code) {
    using C = TransportFault::Cause;
    long osErrno = 0;
    curl_easy_getinfo(t.easy, CURLINFO_OS_ERRNO, &osErrno);
    curl_off_t pretransfer = 0;
    curl_easy_getinfo(t.easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    TransportFault f;
    std::string detail = t.errbuf[0] ? std::string(t.errbuf) : curl_easy_strerror(code);
    switch (code) {
      case CURLE_COULDNT_RESOLVE_HOST:
      case CURLE_COULDNT_RESOLVE_PROXY:
        f.cause = C::NameResolution;
        f.neverSent = true;
        break;
      case CURLE_COULDNT_CONNECT:
        f.cause = causeOfErrno(osErrno, C::NetworkOperation);
        f.neverSent = true;
        break;
      // The overall limit can run out at any stage, so neverSent stays false here, and the check
      // after the switch leaves this code out.
      case CURLE_OPERATION_TIMEDOUT:
        f.cause = C::TimedOut;
        break;
      case CURLE_SEND_ERROR:
      case CURLE_RECV_ERROR:
        f.cause = causeOfErrno(osErrno, C::NetworkOperation);
        break;
      // The TLS handshake comes before any byte of the request, so a failure in it means nothing
      // was sent.
      case CURLE_SSL_CONNECT_ERROR:
      case CURLE_PEER_FAILED_VERIFICATION:
        f.cause = C::HttpRequest;
        f.neverSent = true;
        break;
      // onBody's refusal arrives as the write error and the other callbacks' aborts as the first
      // code; the flags tell the reasons apart.
      case CURLE_ABORTED_BY_CALLBACK:
      case CURLE_WRITE_ERROR:
        if (t.headerTimeout) {
          f.cause = C::TimedOut;
          detail = "timeout awaiting response headers";
        } else if (t.sendStalled) {
          f.cause = C::TimedOut;
          // The optional holds a value here, since onProgress tests it before setting sendStalled.
          // Whole seconds are shown: 1500 ms reads as 1 s.
          detail = "the upload made no progress for " +
                   std::to_string(t.request.sendStallLimit->count() / 1000) + " s";
        } else if (t.bodyAbandoned) {
          f.cause = C::Other;
          detail = "the upload's body could not be read to its end";
        } else if (t.tlsTimeout) {
          f.cause = C::TimedOut;
          f.neverSent = true;
          detail = "TLS handshake timeout";
        } else if (t.resendStopped) {
          f.cause = C::ConnectionReset;
          detail = "the connection closed before an answer; the request is not sent again";
        } else if (t.tooLarge) {
          f.cause = C::ResponseTooLarge;
          detail = "response body larger than " + std::to_string(limits.maxBodyBytes) + " bytes";
        } else {
          f.cause = C::Other;
        }
        break;
      case CURLE_GOT_NOTHING:
      case CURLE_PARTIAL_FILE:
      case CURLE_WEIRD_SERVER_REPLY:
      case CURLE_HTTP2:
      case CURLE_HTTP2_STREAM:
      case CURLE_UNSUPPORTED_PROTOCOL:
      case CURLE_URL_MALFORMAT:
        f.cause = C::HttpRequest;
        break;
      default:
        f.cause = C::Other;
        break;
    }
    // Nothing was sent when the transfer never got past connecting (and was never tried).
    if (pretransfer == 0 && code != CURLE_OPERATION_TIMEDOUT && t.attempts == 0) f.neverSent = true;
    // The first attempt may have reached the server even though the second was stopped.
    if (t.resendStopped) f.neverSent = false;
    if (code == CURLE_URL_MALFORMAT || code == CURLE_UNSUPPORTED_PROTOCOL) f.neverSent = true;
    f.text = toUpperASCII(t.request.method) + " \"" + t.request.url + "\": " + detail;
    // The system's wording is added only if the detail does not already contain it.
    if (osErrno != 0 && detail.find(std::strerror(static_cast<int>(osErrno))) == std::string::npos)
      f.text += " (" + std::string(std::strerror(static_cast<int>(osErrno))) + ")";
    return f;
  }

  void loop() {
    for (;;) {
      std::deque<std::unique_ptr<Transfer>> incoming;
      {
        std::lock_guard lock(mu);
        if (stopping) break;
        // Swapping keeps the lock short, so callers can go on queueing while start() works.
        incoming.swap(queued);
      }
      for (auto& t : incoming) start(std::move(t));
      int active = 0;
      curl_multi_perform(multi, &active);
      int left = 0;
      // One perform call can complete several transfers, so the messages are read until none is
      // left.
      while (CURLMsg* msg = curl_multi_info_read(multi, &left))
        if (msg->msg == CURLMSG_DONE) finish(msg->easy_handle, msg->data.result);
      // Returns early on socket activity or a wakeup. A wakeup sent before the poll begins still
      // counts, so a request queued just after the swap does not wait out the second.
      curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    // Shutting down: whoever still waits learns that the client is gone.
    std::lock_guard lock(mu);
    for (auto* list : {&running}) {
      for (auto& t : *list) {
        // The handle leaves the multi handle first, so that clearing the list may destroy it.
        curl_multi_remove_handle(multi, t->easy);
        t->done.set_value(
            TransportFault{TransportFault::Cause::Other, "the HTTP client stopped", false});
      }
      list->clear();
    }
    // These were never started, hence true for neverSent; the running ones above may have reached
    // the server and get false.
    for (auto& t : queued)
      t->done.set_value(
          TransportFault{TransportFault::Cause::Other, "the HTTP client stopped", true});
    queued.clear();
  }
};

HttpClient::HttpClient() : HttpClient(Limits{}) {}
HttpClient::HttpClient(Limits limits) : impl_(std::make_unique<Impl>(limits)) {}
// Defaulted here because unique_ptr needs the complete Impl to delete it.
HttpClient::~HttpClient() = default;

HttpOutcome HttpClient::send(HttpRequest request) { return send(std::move(request), {}); }

HttpOutcome HttpClient::send(HttpRequest request, std::stop_token stop) {
  using namespace std::chrono_literals;
  auto t = std::make_unique<Transfer>();
  t->request = std::move(request);
  // The future is taken before the Transfer is queued, as the network thread may finish and
  // destroy it at any moment after that.
  std::future<HttpOutcome> result = t->done.get_future();
  {
    std::lock_guard lock(impl_->mu);
    // Tested under the lock that also guards the queue and the shutdown, so a request is either
    // refused here or answered there, and no caller waits for ever.
    if (impl_->stopping)
      return TransportFault{TransportFault::Cause::Other, "the HTTP client stopped", true};
    impl_->queued.push_back(std::move(t));
  }
  curl_multi_wakeup(impl_->multi);
  // The one-argument send() passes an empty token, which can never be stopped, so it waits without
  // polling.
  if (!stop.stop_possible()) return result.get();
  // The transfer keeps its promise whatever happens to this future, so it may be left behind.
  while (result.wait_for(50ms) != std::future_status::ready) {
    // Looked at after each 50 ms wait, so a stop takes effect within about that time. The request
    // may already be out, hence false for neverSent.
    if (stop.stop_requested())
      return TransportFault{TransportFault::Cause::Other, "the request was abandoned", false};
  }
  return result.get();
}

}  // namespace qrv
