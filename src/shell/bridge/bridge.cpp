#include "shell/bridge/bridge.hpp"

#include <httplib.h>

#include <sys/socket.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "app/encoding.hpp"
#include "app/json_parse.hpp"
#include "app/log.hpp"
#include "app/strings.hpp"
#include "bind/methods.hpp"
#include "platform/platform.hpp"
#include "shell/assets.hpp"
#include "shell/bridge/connection_pool.hpp"

namespace qrv::shell::bridge {

namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// Inline styles are allowed but inline scripts are not, and loopback hosts are accepted on
// whatever port they use. A front end that loads from a new kind of source needs it added here, or
// the browser blocks the load.
constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob: https: http://127.0.0.1:* http://localhost:*; "
    "media-src 'self' blob: mediastream: https: http://127.0.0.1:* http://localhost:*; "
    "font-src 'self' data:; connect-src 'self' https: wss: http://127.0.0.1:* http://localhost:* "
    "ws://127.0.0.1:* ws://localhost:*; worker-src 'self' blob:; "
    "frame-src https: http://127.0.0.1:* http://localhost:*; object-src 'none'; base-uri 'none'; "
    "form-action 'none'; frame-ancestors 'none'";

// Limits that keep the bridge answering whatever a local client does.
constexpr std::size_t kMaxConnections = 256;    // workers; past this, connections wait
constexpr std::size_t kMaxCallBody = 1u << 20;  // a call's arguments
constexpr std::size_t kMaxEventStreams = 16;    // the page needs one
constexpr auto kReadTimeout = 2s;               // a silent client loses its connection
constexpr auto kEventKeepAlive = 5s;            // also how soon a dropped stream is noticed

// The server compresses "application/json" answers for clients that accept it, and its brotli
// takes seconds on a large log page; over loopback that buys nothing. The charset parameter
// keeps answers out of that rule.
constexpr const char* kJsonType = "application/json; charset=utf-8";

// The replace handler turns invalid UTF-8 into the replacement character; the default handler
// would throw from dump, for instance on an error text holding raw bytes.
void sendJSON(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), kJsonType);
}

void sendError(httplib::Response& res, int status, const std::string& text) {
  sendJSON(res, status, json{{"error", text}});
}

// The answer to a call, shaped as the page expects it.
void sendOutcome(httplib::Response& res, const bind::CallOutcome& out) {
  using S = bind::CallOutcome::Status;
  // A method that ran and failed still answers 200, and the page tells it from success by the
  // "error" key. 404 and 400 are kept for calls that name no known method or carry wrong
  // arguments. For Ok, the text must be complete JSON: [1,2] becomes {"result":[1,2]}.
  switch (out.status) {
    case S::Ok: {
      res.status = 200;
      res.set_header("Cache-Control", "no-store");
      // The result is already JSON text: splice it in rather than parse it again.
      res.set_content("{\"result\":" + out.text + "}", kJsonType);
      return;
    }
    case S::Failed:
      return sendError(res, 200, out.text);
    case S::UnknownMethod:
      return sendError(res, 404, out.text);
    case S::BadArguments:
      return sendError(res, 400, out.text);
  }
}

}  // namespace

// Defined here so that the header need not include httplib. port stays 0 until start has bound the
// socket, and listenFd stays -1 until the socket options callback has run.
struct BridgeShell::Server {
  httplib::Server http;
  std::thread listener;
  int port = 0;
  int listenFd = -1;
};

namespace {

// Whether an Accept-Encoding header accepts `coding` (named, and not with a weight of zero).
bool acceptsEncoding(std::string_view header, std::string_view coding) {
  // Takes one comma-separated item per round. For "gzip;q=0, br", asking for gzip stops at the
  // first item and refuses, while asking for br passes over it and accepts the second. coding must
  // be given in lower case, and a "*" item is not treated as a match.
  while (!header.empty()) {
    const auto comma = header.find(',');
    std::string_view item = header.substr(0, comma);
    // Without the npos case, npos + 1 would wrap to 0 and the last item would be read again
    // without end.
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    const auto semi = item.find(';');
    if (toLowerASCII(trimSpace(item.substr(0, semi))) != coding) continue;
    if (semi == std::string_view::npos) return true;
    std::string_view q = trimSpace(item.substr(semi + 1));
    if (q.substr(0, 2) != "q=") return true;
    q = q.substr(2);
    // A digit other than 0 means a weight above zero, so "0.5" accepts.
    return q.find_first_not_of("0.") != std::string_view::npos;  // "0", "0.0", "0.000" refuse
  }
  return false;
}

// The stored encoding of an asset that the client accepts, best first.
std::pair<std::string_view, const char*> chooseEncoding(const Asset& asset,
                                                        std::string_view acceptEncoding) {
  // An encoding with no stored bytes is passed over even if the client accepts it. A null name in
  // the result means plain bytes and no Content-Encoding header.
  if (!asset.brotli.empty() && acceptsEncoding(acceptEncoding, "br")) return {asset.brotli, "br"};
  if (!asset.gzip.empty() && acceptsEncoding(acceptEncoding, "gzip")) return {asset.gzip, "gzip"};
  return {asset.plain, nullptr};
}

void serveAsset(const Asset& asset, const httplib::Request& req, httplib::Response& res) {
  res.set_header("Content-Security-Policy", kContentSecurityPolicy);
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Referrer-Policy", "no-referrer");
  // The body depends on the request's Accept-Encoding, so a cache must not hand a brotli copy to a
  // client that asked for plain bytes.
  res.set_header("Vary", "Accept-Encoding");
  // Vite names what it builds under /assets/ by content: those never change under one name.
  res.set_header("Cache-Control", asset.path.rfind("/assets/", 0) == 0
                                      ? "public, max-age=31536000, immutable"
                                      : "no-cache");
  const auto chosen = chooseEncoding(asset, req.get_header_value("Accept-Encoding"));
  const std::string_view bytes = chosen.first;
  if (chosen.second) res.set_header("Content-Encoding", chosen.second);
  // A sized provider is sent as it is: the server adds no compression of its own on top.
  res.set_content_provider(
      bytes.size(), std::string(asset.mime),
      [bytes](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        // The library may ask for the body in several pieces, each given by offset and length. The
        // captured view owns nothing; it points at data embedded in the executable, which outlives
        // the response.
        return sink.write(bytes.data() + offset, length);
      });
}

}  // namespace

std::string resolveToken() {
  const std::string fromEnv = platform::getEnv("QRV_BRIDGE_TOKEN");
  if (fromEnv.size() >= 16) return fromEnv;
  auto bytes = randomBytes(32);
  // An empty token is the failure signal, which start turns into an error instead of serving
  // without a token.
  if (!bytes) return {};
  // The base64url alphabet needs no escaping in the URL fragment or in the Authorization header.
  return base64urlEncode(*bytes);
}

BridgeShell::BridgeShell(const bind::MethodTable& methods, Hooks hooks, BridgeOptions options)
    : methods_(methods), hooks_(std::move(hooks)), options_(std::move(options)) {
  // Settled once here, so pageURL and the check on /bridge/ requests use the same token for the
  // life of the object.
  if (options_.token.empty()) options_.token = resolveToken();
}

BridgeShell::~BridgeShell() {
  stop();
  if (server_ && server_->listener.joinable()) server_->listener.join();
}

Result<int> BridgeShell::start() {
  if (options_.token.empty()) return Error{"no random source for the bridge token"};
  server_ = std::make_unique<Server>();
  auto& http = server_->http;
  // A worker per connection: a trickling client or an open event stream holds only its own.
  http.new_task_queue = [] { return new ConnectionPool(kMaxConnections); };  // the server owns it
  // Small answers and events leave at once instead of being held back to fill a packet.
  http.set_tcp_nodelay(true);
  http.set_read_timeout(kReadTimeout);
  // The limit applies to the whole server, test routes included: 1 << 20 is 1,048,576 bytes.
  http.set_payload_max_length(kMaxCallBody);
  // Runs while the port is being bound, so server_ must already be set. The descriptor is kept
  // because the backlog is raised on it further down, and SO_REUSEADDR lets a restarted bridge
  // take a fixed port whose old connections are still winding down.
  http.set_socket_options([this](int fd) {
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    server_->listenFd = fd;
  });
  http.set_keep_alive_max_count(1000);
  // Idle keep-alive connections hold a worker until this runs out, also at shut-down.
  http.set_keep_alive_timeout(1);

  http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    // Against DNS rebinding: only our own loopback names may address us.
    const std::string host = toLowerASCII(req.get_header_value("Host"));
    // The port is part of the comparison: with port 5173, "LOCALHOST:5173" passes after lowering,
    // while "localhost" alone or another host name gets 403.
    const std::string port = std::to_string(server_->port);
    if (host != "127.0.0.1:" + port && host != "localhost:" + port) {
      sendError(res, 403, "forbidden host");
      return httplib::Server::HandlerResponse::Handled;
    }
    // Decided from the headers alone: no body has been read yet.
    if (req.path.rfind("/bridge/", 0) == 0) {
      // Assets do not need the token: it travels in the URL fragment, which a browser does not
      // send, so the first page load could not present it.
      const std::string auth = req.get_header_value("Authorization");
      const std::string expected = "Bearer " + options_.token;
      if (!constantTimeEquals(auth, expected)) {
        res.set_header("Connection", "close");  // whatever body follows is not read
        sendError(res, 401, "unauthorised");
        return httplib::Server::HandlerResponse::Handled;
      }
      // An open stream occupies a worker for as long as it lasts, so the cap keeps streams from
      // using up the pool that calls depend on. With 16 subscribed, the next request gets 503.
      if (req.path == "/bridge/events" && hub_.subscriberCount() >= kMaxEventStreams) {
        sendError(res, 503, "too many event streams");
        return httplib::Server::HandlerResponse::Handled;
      }
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  // The body is handed over as raw text; parsing and checking the arguments is left to the method
  // table, whose outcome sets the status.
  http.Post(R"(/bridge/call/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
    sendOutcome(res, methods_.call(req.matches[1].str(), req.body));
  });

  http.Post(R"(/bridge/shell/([A-Za-z]+))",
            [this](const httplib::Request& req, httplib::Response& res) {
              const std::string op = req.matches[1].str();
              // A body that does not parse becomes null, which is not an array and so gets 400.
              // Even ping has to send "[]".
              const json args = parseJSON(req.body).value_or(json());
              if (!args.is_array())
                return sendError(res, 400, "the arguments must be a JSON array");
              if (op == "setTheme" && args.size() == 1 && args[0].is_string()) {
                const auto value = args[0].get<std::string>();
                if (value != "dark" && value != "light")
                  return sendError(res, 400, "setTheme: argument 1 must be \"dark\" or \"light\"");
                setTheme(value == "dark" ? Theme::Dark : Theme::Light);
                return sendJSON(res, 200, json{{"result", nullptr}});
              }
              if (op == "openURL" && args.size() == 1 && args[0].is_string()) {
                auto r = openURL(args[0].get<std::string>());
                // A refused URL is answered like a failed method, with 200 and an "error" key.
                if (!r) return sendError(res, 200, r.error().text);
                return sendJSON(res, 200, json{{"result", nullptr}});
              }
              if (op == "ping" && args.empty())
                return sendJSON(res, 200, json{{"result", nullptr}});
              // Reached by a known operation whose arguments matched none of the branches above,
              // so the caller gets 400 rather than the 404 for an unknown name.
              if (op == "setTheme" || op == "openURL" || op == "ping")
                return sendError(res, 400, op + ": wrong arguments");
              sendError(res, 404, "unknown method");
            });

  http.Get("/bridge/events", [this](const httplib::Request&, httplib::Response& res) {
    // Subscribing before the provider first runs means that events published in between are
    // queued, not lost.
    auto sub = hub_.subscribe();
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Accel-Buffering", "no");
    // Shared, because the provider is stored as a copyable function and its copies must agree on
    // whether the greeting has gone out.
    auto first = std::make_shared<bool>(true);
    res.set_chunked_content_provider(
        "text/event-stream",
        [sub, first](std::size_t, httplib::DataSink& sink) {
          if (*first) {
            *first = false;  // lets the page know the stream is live
            // A line that starts with a colon is a comment in an event stream, so the page's event
            // handlers do not see it. The length counts both newlines: 6 + 2 = 8.
            return sink.write(": open\n\n", 8);
          }
          // Blocks this connection's worker for up to 5 seconds. The keep-alive written after a
          // quiet wait is what reveals a client that has gone: the write fails and the stream
          // ends.
          auto events = sub->next(kEventKeepAlive);
          // Both conditions matter: a closed subscription may still hold events, and those are
          // sent before the stream ends.
          if (sub->closed() && events.empty()) {
            sink.done();
            return true;
          }
          if (events.empty()) return sink.write(": keep-alive\n\n", 14);
          std::string text;
          for (const auto& e : events) text += formatServerSentEvent(e);
          return sink.write(text.data(), text.size());
        },
        [this, sub](bool) { hub_.unsubscribe(sub); });
  });

  if (options_.testHooks) {
    http.Post("/bridge/test/emit", [this](const httplib::Request& req, httplib::Response& res) {
      const json body = parseJSON(req.body).value_or(json());
      if (!body.is_object() || !body.contains("name") || !body["name"].is_string())
        return sendError(res, 400, "name required");
      // A missing payload is sent to the page as null.
      const json payload = body.value("payload", json());
      emit(body["name"].get<std::string>(), payload.dump());
      sendJSON(res, 200, json{{"result", nullptr}});
    });
    http.Post("/bridge/test/dialog", [this](const httplib::Request& req, httplib::Response& res) {
      const json body = parseJSON(req.body).value_or(json());
      if (!body.is_array()) return sendError(res, 400, "a JSON array of paths is required");
      std::vector<std::string> paths;
      for (const auto& p : body)
        if (p.is_string()) paths.push_back(p.get<std::string>());
      std::lock_guard lock(mu_);
      // Answers are used first in, first out, one per dialog: posting ["a"] and then ["b"] gives a
      // to the first dialog and b to the second. An empty array answers a dialog with no file
      // chosen.
      dialogAnswers_.push_back(std::move(paths));
      sendJSON(res, 200, json{{"result", nullptr}});
    });
    // A file drop onto the window, as the native window reports one: {x, y, paths}.
    http.Post("/bridge/test/drop", [this](const httplib::Request& req, httplib::Response& res) {
      const json body = parseJSON(req.body).value_or(json());
      if (!body.is_object() || !body.contains("paths") || !body["paths"].is_array())
        return sendError(res, 400, "an object {x, y, paths} is required");
      std::vector<std::string> paths;
      for (const auto& p : body["paths"])
        if (p.is_string()) paths.push_back(p.get<std::string>());
      // A missing or non-numeric coordinate counts as 0 rather than failing the request.
      auto coordinate = [&](const char* name) {
        const auto it = body.find(name);
        return it != body.end() && it->is_number() ? it->get<double>() : 0.0;
      };
      const double x = coordinate("x"), y = coordinate("y");
      // The hook runs before the event is published, so the back end has the paths by the time the
      // page reacts.
      if (hooks_.filesDropped) hooks_.filesDropped(paths);
      emit("shell:file-drop", json{{"x", x}, {"y", y}, {"paths", paths}}.dump());
      sendJSON(res, 200, json{{"result", nullptr}});
    });
    http.Get("/bridge/test/state", [this](const httplib::Request&, httplib::Response& res) {
      // subscriberCount takes the hub's lock while mu_ is held, so code running under the hub's
      // lock must not take mu_.
      std::lock_guard lock(mu_);
      sendJSON(res, 200,
               json{{"result", json{{"openedURLs", openedURLs_},
                                    {"openedPaths", openedPaths_},
                                    {"theme", theme_},
                                    {"eventStreams", hub_.subscriberCount()}}}});
    });
  }

  // Registered last, because the library takes the first route that matches and this pattern would
  // otherwise swallow the events and test state requests.
  http.Get(R"(/.*)", [](const httplib::Request& req, httplib::Response& res) {
    const Asset* asset = findAsset(req.path);
    if (!asset) return sendError(res, 404, "not found");
    serveAsset(*asset, req, res);
  });

  // Both ways of binding end in one number: port 0 gives whatever the system picked, a fixed port
  // gives itself, and failure gives -1.
  const int port = options_.port == 0
                       ? http.bind_to_any_port("127.0.0.1")
                       : (http.bind_to_port("127.0.0.1", options_.port) ? options_.port : -1);
  if (port <= 0) return Error{"cannot listen on 127.0.0.1:" + std::to_string(options_.port)};
  // Must be set before the listener thread starts, since the Host check compares against it.
  server_->port = port;
  // The library listens with a backlog of 5; a burst of page loads and calls needs more.
  if (server_->listenFd >= 0) ::listen(server_->listenFd, SOMAXCONN);
  // Binding was done on the caller's thread so that start can report a failure; the accept loop
  // alone moves to the background.
  server_->listener = std::thread([this] { server_->http.listen_after_bind(); });
  return port;
}

std::string BridgeShell::pageURL() const {
  // Before start has succeeded the port reads 0, so the address is of use only afterwards.
  return "http://127.0.0.1:" + std::to_string(server_ ? server_->port : 0) +
         "/#token=" + options_.token;
}

void BridgeShell::wait() {
  {
    std::unique_lock lock(mu_);
    // Testing the flag rather than relying on the wake-up means a stop requested before wait is
    // called is not lost.
    stopCv_.wait(lock, [&] { return stopRequested_; });
  }
  hub_.close();  // open event streams end, so the workers can be joined
  if (server_) {
    server_->http.stop();
    if (server_->listener.joinable()) server_->listener.join();
  }
  // Runs after the listener has been joined, so the hook can tear down what the request handlers
  // were using.
  if (hooks_.shutdown) hooks_.shutdown();
}

void BridgeShell::stop() { requestStop(); }

// Raises the flag and wakes wait, nothing more. The joining is done by the thread inside wait, so
// a request handler may ask for a stop without waiting for its own thread to end.
void BridgeShell::requestStop() {
  {
    std::lock_guard lock(mu_);
    stopRequested_ = true;
  }
  stopCv_.notify_all();
}

void BridgeShell::emit(const std::string& name, const std::string& payloadJson) {
  hub_.publish(name, payloadJson);
}

void BridgeShell::quit() {
  // A true result from the hook vetoes the quit, and the bridge goes on serving.
  if (hooks_.beforeClose && hooks_.beforeClose()) return;
  log::line("[bridge] quit requested; stopping");
  requestStop();
}

void BridgeShell::setTheme(Theme theme) {
  std::lock_guard lock(mu_);
  theme_ = theme == Theme::Dark ? "dark" : "light";
}

Result<void> BridgeShell::openURL(const std::string& url) {
  // A rejected URL returns its problem text and is not recorded.
  if (auto problem = externalURLProblem(url)) return Error{*problem};
  // A browser session has its own browser; the bridge only records the request.
  std::lock_guard lock(mu_);
  openedURLs_.push_back(url);
  return {};
}

Result<void> BridgeShell::openPath(const std::string& path) {
  if (!options_.testHooks) return {};
  std::lock_guard lock(mu_);
  openedPaths_.push_back(path);
  return {};
}

Result<std::vector<std::string>> BridgeShell::openFileDialog(const OpenFileOptions& options) {
  std::lock_guard lock(mu_);
  // With no queued answer the dialog returns at once with an empty list, the same as choosing
  // nothing.
  if (!options_.testHooks || dialogAnswers_.empty()) return std::vector<std::string>{};
  auto answer = std::move(dialogAnswers_.front());
  dialogAnswers_.erase(dialogAnswers_.begin());
  // A single-file dialog keeps the first path: ["a","b"] becomes ["a"].
  if (!options.multiple && answer.size() > 1) answer.resize(1);
  return answer;
}

Result<std::string> BridgeShell::saveFileDialog(const SaveFileOptions&) {
  std::lock_guard lock(mu_);
  if (!options_.testHooks || dialogAnswers_.empty()) return std::string();
  // Draws on the same queue as openFileDialog, so the order of posted answers must follow the
  // order of dialogs of both kinds. Paths after the first are dropped.
  auto answer = std::move(dialogAnswers_.front());
  dialogAnswers_.erase(dialogAnswers_.begin());
  return answer.empty() ? std::string() : answer.front();
}

}  // namespace qrv::shell::bridge
