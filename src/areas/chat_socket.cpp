// The team chat's WebSocket client: Boost.Beast over Asio, TLS through OpenSSL. The only
// translation unit of the program that includes them (Asio's own code is compiled once, in
// asio_impl.cpp).
#include <utility>  // g++ 12 needs it before Asio's coroutine headers

#include "areas/chat_socket.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <openssl/evp.h>
#include <openssl/ssl.h>

#include <atomic>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "app/config.hpp"
#include "app/strings.hpp"
#include "platform/platform.hpp"

namespace qrv {

namespace {

namespace net = boost::asio;
namespace ssl = net::ssl;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using boost::system::error_code;

// Beyond this a message ends the connection instead of being skipped.
constexpr std::size_t kHardMessageLimit = 16u << 20;
// Largest single read. A message of 200 KiB reaches gather() in at least four pieces, so its size
// is checked as it grows and not only once it is all in memory.
constexpr std::size_t kReadChunk = 64u << 10;

// What the URL comes down to. The authority Host:8443 gives host "host", port "8443" and
// hostHeader "host:8443"; without a port, hostHeader stays bare while port becomes 443 or 80.
struct Target {
  bool tls = false;
  std::string host;  // without brackets
  std::string hostHeader;
  std::string port;
  std::string path;  // path and query
};

// Returns nothing for a URL that may not be dialled and then puts the reason into `problem`, which
// may be null; on success `problem` is left as it was.
std::optional<Target> parseTarget(std::string_view url, std::string* problem) {
  auto fail = [&](std::string text) -> std::optional<Target> {
    if (problem) *problem = std::move(text);
    return std::nullopt;
  };
  // Pieces of the URL end up in the request line, the Host header and the proxy's CONNECT request,
  // where a space or line break would split or add lines.
  for (const char c : url)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F)
      return fail("the chat URL is not valid");
  Target t;
  std::string_view rest;
  if (startsWithNoCase(url, "wss://")) {
    t.tls = true;
    rest = url.substr(6);
  } else if (startsWithNoCase(url, "ws://")) {
    rest = url.substr(5);
  } else {
    return fail("the chat URL must start with wss://");
  }
  const auto end = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, end);
  std::string_view path = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  // A fragment is meant for the client alone, so it is cut off before the path is sent.
  if (const auto hash = path.find('#'); hash != std::string_view::npos) path = path.substr(0, hash);
  if (authority.empty() || authority.find('@') != std::string_view::npos)
    return fail("the chat URL is not valid");
  std::string_view host = authority, port;
  // Brackets come first because the colons inside them belong to the IPv6 address. After the
  // closing bracket only nothing or a colon and a port may follow.
  if (authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return fail("the chat URL is not valid");
    host = authority.substr(1, close - 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return fail("the chat URL is not valid");
      port = after.substr(1);
    }
  } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty()) return fail("the chat URL is not valid");
  // An empty port, as in "host:", counts as no port and gets the default below.
  if (!port.empty()) {
    int value = 0;
    const auto [p, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // from_chars stops at the first character it can't use, so "80x" is caught by the pointer
    // test; it also takes a minus sign, so "-1" is caught by the range test.
    if (ec != std::errc() || p != port.data() + port.size() || value <= 0 || value > 65535)
      return fail("the chat URL is not valid");
  }
  t.host = toLowerASCII(host);
  // The port is already cut off, so a colon still in the host marks an IPv6 address. It needs its
  // brackets back for the Host header and for the loopback test.
  const bool v6 = t.host.find(':') != std::string::npos;
  const std::string bracketed = v6 ? "[" + t.host + "]" : t.host;
  // The token travels on this connection: in clear only to this machine.
  if (!t.tls && !config::isLoopbackHost(bracketed))
    return fail("the chat URL must start with wss:// (ws:// only to this computer)");
  t.port = port.empty() ? (t.tls ? "443" : "80") : std::string(port);
  t.hostHeader = port.empty() ? bracketed : bracketed + ":" + t.port;
  // The request needs a path that starts with a slash: an empty one becomes "/", and "?a=1"
  // becomes "/?a=1".
  t.path = path.empty() || path.front() != '/' ? "/" + std::string(path) : std::string(path);
  return t;
}

struct Proxy {
  std::string host;
  std::string port;
  std::string authorization;  // "Basic ..." or empty
};

// Turns "a%40b" into "a@b". A percent sign without two characters after it, or with two that don't
// parse as a whole, is copied as it stands: "50%" and "%4g" come out unchanged.
std::string percentDecode(std::string_view in) {
  std::string out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    int value = 0;
    if (in[i] == '%' && i + 2 < in.size() &&
        std::from_chars(in.data() + i + 1, in.data() + i + 3, value, 16).ptr == in.data() + i + 3) {
      out += static_cast<char>(value);
      i += 2;
    } else {
      out += in[i];
    }
  }
  return out;
}

// Takes the address with or without a scheme, but a scheme must be http. The port stays text and
// goes to the resolver as given.
std::optional<Proxy> parseProxy(std::string_view url, std::string* problem) {
  auto fail = [&](std::string text) -> std::optional<Proxy> {
    if (problem) *problem = std::move(text);
    return std::nullopt;
  };
  std::string_view rest = trimSpace(url);
  if (const auto scheme = rest.find("://"); scheme != std::string_view::npos) {
    if (toLowerASCII(rest.substr(0, scheme)) != "http")
      return fail("proxy: only http:// proxies can carry the chat");
    rest = rest.substr(scheme + 3);
  }
  // This cut comes before the credentials are split off, so a slash, question mark or hash in a
  // password has to be percent-encoded.
  rest = rest.substr(0, rest.find_first_of("/?#"));
  Proxy p;
  // The last @ separates the credentials, so "u:p@ss@host" gives "u:p@ss" and "host".
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) {
    const std::string credentials = percentDecode(rest.substr(0, at));
    rest = rest.substr(at + 1);
    // Base64 makes 4 characters from each 3 bytes begun, and EVP_EncodeBlock adds a terminating
    // zero. The 9 bytes of "user:pass" need 4 * 3 + 1 = 13; the returned length is 12, and the
    // resize drops the zero.
    std::string encoded(4 * ((credentials.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                  reinterpret_cast<const unsigned char*>(credentials.data()),
                                  static_cast<int>(credentials.size()));
    encoded.resize(static_cast<std::size_t>(n));
    p.authorization = "Basic " + encoded;
  }
  std::string_view host = rest, port;
  if (!rest.empty() && rest.front() == '[') {
    const auto close = rest.find(']');
    if (close == std::string_view::npos) return fail("proxy: the address is not valid");
    host = rest.substr(1, close - 1);
    if (rest.size() > close + 1 && rest[close + 1] == ':') port = rest.substr(close + 2);
  } else if (const auto colon = rest.rfind(':'); colon != std::string_view::npos) {
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
  }
  if (host.empty()) return fail("proxy: the address is not valid");
  p.host = std::string(host);
  p.port = port.empty() ? "1080" : std::string(port);  // libcurl's default proxy port
  return p;
}

// `host` must come in lower case and without brackets, as parseTarget() leaves it, since the
// entries are brought to that form before they are compared.
bool bypassesProxy(const std::string& host) {
  std::string list = platform::getEnv("no_proxy");
  if (list.empty()) list = platform::getEnv("NO_PROXY");
  std::string_view rest = list;
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    std::string entry = toLowerASCII(trimSpace(rest.substr(0, comma)));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    if (entry == "*") return true;
    // Without its leading dot, ".corp" matches the host "corp" itself as well as the names below
    // it.
    if (!entry.empty() && entry.front() == '.') entry.erase(0, 1);
    if (entry.size() > 2 && entry.front() == '[' && entry.back() == ']')
      entry = entry.substr(1, entry.size() - 2);
    if (entry.empty()) continue;
    if (host == entry) return true;
    // The character before the matching tail must be a dot. With the entry "corp", "chat.corp" has
    // one at index 9 - 4 - 1 = 4 and matches; "mycorp" has a "y" at index 1 and does not.
    if (host.size() > entry.size() &&
        host.compare(host.size() - entry.size(), entry.size(), entry) == 0 &&
        host[host.size() - entry.size() - 1] == '.')
      return true;
  }
  return false;
}

// What a sender waits on; completed on the I/O thread.
struct Waiter {
  // Guards `done` and `error`, which the I/O thread writes and the sending thread reads.
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  std::optional<Error> error;
  void finish(std::optional<Error> e) {
    {
      std::lock_guard lock(mu);
      // The first answer stands; a later one is dropped, so the sender never sees its result
      // change.
      if (done) return;
      done = true;
      error = std::move(e);
    }
    cv.notify_all();
  }
};

// The waiter is shared between the sender and the I/O thread, so it stays alive for a late answer
// after the sender has stopped waiting.
struct Outgoing {
  std::string text;
  std::shared_ptr<Waiter> waiter;
};

// The connection as the rest of this file sees it, whatever the stream below.
class Connection {
 public:
  virtual ~Connection() = default;
  // These three are called on the thread inside ChatSocket::run() only, which is why the
  // implementation keeps its state without a lock.
  virtual void start() = 0;
  virtual void enqueue(Outgoing out) = 0;
  virtual void shutdown() = 0;
};

// The steps follow each other through completion handlers: start, connect, tunnel when there is a
// proxy, secure, upgrade, opened, then the read loop. Each pending operation holds a shared
// pointer to the object, so it lives until the last one completes. An error in any step ends in
// fail(), which cancels the rest and so lets the I/O loop run dry.
template <class Stream>
class Conn : public Connection, public std::enable_shared_from_this<Conn<Stream>> {
 public:
  static constexpr bool kTls = !std::is_same_v<Stream, tcp::socket>;

  // The options, handlers, open flag and end reason are kept by reference and must outlive the
  // connection. `tls` may be null for a plain socket only.
  Conn(net::io_context& ioc, ssl::context* tls, const ChatSocketOptions& options, Target target,
       std::optional<Proxy> proxy, const ChatSocketHandlers& handlers, std::atomic<bool>& open,
       Error& ended)
      : resolver_(ioc),
        ws_(makeStream(ioc, tls)),
        handshakeTimer_(ioc),
        idleTimer_(ioc),
        writeTimer_(ioc),
        closeTimer_(ioc),
        opt_(options),
        target_(std::move(target)),
        proxy_(std::move(proxy)),
        handlers_(handlers),
        open_(open),
        ended_(ended) {}

  void start() override {
    auto self = this->shared_from_this();
    // One timer covers everything from name resolution to the upgrade; opened() cancels it. A
    // cancelled wait completes with an error code, so only a real expiry reaches fail().
    handshakeTimer_.expires_after(opt_.handshakeTimeout);
    handshakeTimer_.async_wait([self](error_code ec) {
      if (!ec)
        self->fail("the chat connection was not set up within " +
                   seconds(self->opt_.handshakeTimeout));
    });
    // With a proxy only the proxy's name is resolved here; the chat host's name goes to the proxy
    // as text in tunnel().
    const std::string& host = proxy_ ? proxy_->host : target_.host;
    const std::string& port = proxy_ ? proxy_->port : target_.port;
    resolver_.async_resolve(
        host, port, [self](error_code ec, const tcp::resolver::results_type& results) {
          if (ec)
            return self->fail((self->proxy_ ? "resolve the proxy: " : "resolve: ") + ec.message());
          self->connect(results);
        });
  }

  void enqueue(Outgoing out) override {
    // close() clears the open flag from another thread before shutdown() gets to run, so a send
    // that was already posted can still be turned away here.
    if (!open_.load() || finished_) {
      out.waiter->finish(Error{"chat not connected"});
      return;
    }
    queue_.push_back(std::move(out));
    // Beast allows one write at a time on a stream. While one is under way the message just waits
    // in the queue, and the write's completion picks it up.
    if (!writing_) writeNext();
  }

  void shutdown() override {
    if (finished_ || closing_) return;
    // Before the upgrade there is no WebSocket to close politely, so the dial is simply cut off.
    if (!established_) return fail("the chat connection was closed");
    // From here on gather() drops incoming messages, and a read error is reported as the close
    // that was asked for.
    closing_ = true;
    open_.store(false);
    auto self = this->shared_from_this();
    // A peer that never answers the close frame would otherwise keep run() from returning.
    closeTimer_.expires_after(opt_.closeTimeout);
    closeTimer_.async_wait([self](error_code ec) {
      if (!ec) self->fail("the chat connection was closed");
    });
    ws_.async_close(websocket::close_code::normal,
                    [self](error_code) { self->fail("the chat connection was closed"); });
  }

 private:
  static websocket::stream<Stream> makeStream(net::io_context& ioc, ssl::context* tls) {
    // The branch must be chosen at compile time: a plain socket can't be built from a TLS context,
    // and its null pointer must not be dereferenced.
    if constexpr (kTls)
      return websocket::stream<Stream>(ioc, *tls);
    else
      return websocket::stream<Stream>(ioc);
  }

  // Gives "5 s" for 5000 and "1500 ms" for 1500, so no fraction is lost in a message.
  static std::string seconds(std::chrono::milliseconds d) {
    const auto ms = d.count();
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
  }

  tcp::socket& socket() { return beast::get_lowest_layer(ws_); }

  void connect(const tcp::resolver::results_type& results) {
    auto self = this->shared_from_this();
    // Tries the resolved addresses in turn and reports an error only when none of them accepts.
    net::async_connect(socket(), results, [self](error_code ec, const tcp::endpoint&) {
      if (ec) return self->fail("connect: " + ec.message());
      error_code ignored;
      // A close costs 40 ms more without it.
      self->socket().set_option(tcp::no_delay(true), ignored);
      if (self->proxy_)
        self->tunnel();
      else
        self->secure();
    });
  }

  // Asks the proxy for a tunnel to the chat service; the TLS and the upgrade go through it.
  void tunnel() {
    const bool v6 = target_.host.find(':') != std::string::npos;
    // CONNECT needs the port spelled out even when it is the default, so hostHeader, which may
    // lack it, can't be used here.
    const std::string hostPort =
        (v6 ? "[" + target_.host + "]" : target_.host) + ":" + target_.port;
    // The handler below captures this pointer because the text must stay in memory until the write
    // has completed.
    auto request = std::make_shared<std::string>("CONNECT " + hostPort +
                                                 " HTTP/1.1\r\nHost: " + hostPort + "\r\n");
    if (!proxy_->authorization.empty())
      *request += "Proxy-Authorization: " + proxy_->authorization + "\r\n";
    *request += "\r\n";
    auto self = this->shared_from_this();
    net::async_write(socket(), net::buffer(*request), [self, request](error_code ec, std::size_t) {
      if (ec) return self->fail("proxy: " + ec.message());
      self->proxyAnswer_.emplace();
      self->proxyAnswer_->skip(true);  // an answer to CONNECT has no body
      beast::http::async_read_header(
          self->socket(), self->buffer_, *self->proxyAnswer_, [self](error_code ec2, std::size_t) {
            if (ec2) return self->fail("proxy: " + ec2.message());
            const auto& answer = self->proxyAnswer_->get();
            const unsigned status = answer.result_int();
            if (status < 200 || status > 299)
              return self->fail("the proxy refused the tunnel: " + std::to_string(status) + " " +
                                std::string(answer.reason()));
            // buffer_ is used again for the WebSocket reads. Bytes left in it would turn up at the
            // front of the first chat message instead of reaching the TLS or upgrade step.
            if (self->buffer_.size() != 0)
              return self->fail("proxy: unexpected bytes after its answer");
            self->secure();
          });
    });
  }

  void secure() {
    if constexpr (kTls) {
      auto& stream = ws_.next_layer();
      // Names the host in the TLS greeting, so a server with several certificates can pick the
      // right one.
      if (!SSL_set_tlsext_host_name(stream.native_handle(), target_.host.c_str()))
        return fail("TLS: the host name could not be set");
      stream.set_verify_mode(ssl::verify_peer);
      // The certificate must match the chat host, also when the TCP connection leads to a proxy.
      // Without verify_peer a client would accept a certificate that fails this check.
      stream.set_verify_callback(ssl::host_name_verification(target_.host));
      auto self = this->shared_from_this();
      stream.async_handshake(ssl::stream_base::client, [self](error_code ec) {
        if (ec) return self->fail("TLS: " + ec.message());
        self->upgrade();
      });
    } else {
      upgrade();
    }
  }

  void upgrade() {
    const std::string authorization = opt_.authorization;
    ws_.set_option(websocket::stream_base::decorator([authorization](websocket::request_type& req) {
      req.set(beast::http::field::user_agent, "QuorvelAttorney");
      if (!authorization.empty()) req.set(beast::http::field::authorization, authorization);
    }));
    // Our own timers keep the time: a ping must count as life, which the library's idle
    // timer does not do without pings of its own.
    websocket::stream_base::timeout none{};
    none.handshake_timeout = websocket::stream_base::none();
    none.idle_timeout = websocket::stream_base::none();
    none.keep_alive_pings = false;
    ws_.set_option(none);
    // The library's limit fails the read and so ends the connection. The smaller
    // opt_.maxMessageBytes is applied in gather(), which keeps the connection.
    ws_.read_message_max(kHardMessageLimit);
    ws_.auto_fragment(false);
    auto self = this->shared_from_this();
    ws_.async_handshake(response_, target_.hostHeader, target_.path, [self](error_code ec) {
      if (ec) {
        // A declined upgrade means that the server did answer over HTTP, so its status says more
        // than the library's error text.
        if (ec == websocket::error::upgrade_declined && self->response_.result_int() != 0)
          return self->fail("the chat service refused the connection: " +
                            std::to_string(self->response_.result_int()) + " " +
                            std::string(self->response_.reason()));
        return self->fail("upgrade: " + ec.message());
      }
      self->opened();
    });
  }

  void opened() {
    handshakeTimer_.cancel();
    // Another handler may have ended the connection while this completion was waiting its turn.
    if (finished_) return;
    // The callback is stored inside ws_, a member of this object. A shared pointer in it would
    // form a cycle and the connection would never be freed.
    auto weak = this->weak_from_this();
    ws_.control_callback([weak](websocket::frame_type kind, beast::string_view) {
      auto self = weak.lock();
      if (!self) return;
      if (kind == websocket::frame_type::close) return;
      self->armIdle();
      if (kind == websocket::frame_type::ping && self->handlers_.ping) self->handlers_.ping();
    });
    established_ = true;
    // Set before the handler runs, so code that is told of the opening finds the socket open.
    open_.store(true);
    armIdle();
    // Handlers run on the I/O thread. One that called send() would block the very thread that has
    // to write; with the default time-outs it would wait 5 + 1 = 6 s and get an error.
    if (handlers_.opened) handlers_.opened();
    read();
  }

  void armIdle() {
    if (finished_) return;
    auto self = this->shared_from_this();
    // Setting a new expiry cancels the wait before it. That wait's handler gets an error code and
    // does nothing, so only the latest deadline counts.
    idleTimer_.expires_after(opt_.idleTimeout);
    idleTimer_.async_wait([self](error_code ec) {
      if (!ec)
        self->fail("no message or ping from the chat service for " +
                   seconds(self->opt_.idleTimeout));
    });
  }

  // A read has to be pending all the time: Beast handles pings and close frames only while one is
  // under way.
  void read() {
    auto self = this->shared_from_this();
    ws_.async_read_some(buffer_, kReadChunk, [self](error_code ec, std::size_t) {
      if (ec)
        return self->fail(self->closing_ ? "the chat connection was closed"
                                         : "read: " + ec.message());
      // Each piece counts as life, so a large message on a slow line does not run into the idle
      // limit.
      self->armIdle();
      self->gather();
      self->read();
    });
  }

  // Adds one piece to the message under way. A message may span several reads and frames, so
  // message_, messageBytes_ and skipping_ carry over between calls until the last piece is in.
  void gather() {
    const std::size_t n = buffer_.size();
    messageBytes_ += n;
    // A message of exactly the limit still passes. With the default 1,048,576 bytes, 1,000,000
    // held plus a piece of 65,536 makes 1,065,536 and starts the skipping; later pieces are then
    // only counted.
    if (!skipping_ && message_.size() + n > opt_.maxMessageBytes) {
      skipping_ = true;
      message_.clear();
      // clear() alone would keep the memory already taken for the dropped message.
      message_.shrink_to_fit();
    }
    if (!skipping_) message_.append(static_cast<const char*>(buffer_.data().data()), n);
    buffer_.consume(n);
    if (!ws_.is_message_done()) return;
    const bool text = ws_.got_text();
    std::string done = std::move(message_);
    // A moved-from string has no defined content, so it is emptied before the next message is
    // added to it.
    message_.clear();
    const std::size_t total = messageBytes_;
    const bool skipped = skipping_;
    // The state is reset ahead of the early return and the handlers, so the next message starts
    // from zero whichever way this one ends.
    messageBytes_ = 0;
    skipping_ = false;
    if (closing_ || finished_) return;
    if (skipped) {
      // The count covers the whole message, with the pieces that were dropped. A binary message
      // within the limit is passed over without a call.
      if (handlers_.skipped) handlers_.skipped(total);
    } else if (text && handlers_.message) {
      handlers_.message(std::move(done));
    }
  }

  void writeNext() {
    if (queue_.empty() || finished_) return;
    writing_ = true;
    // The message leaves the queue but lives on in current_ until its write completes: Beast
    // reads it piece by piece, also after a failure has answered its sender.
    current_ = std::move(queue_.front());
    queue_.pop_front();
    currentAnswered_ = false;
    auto self = this->shared_from_this();
    writeTimer_.expires_after(opt_.writeTimeout);
    writeTimer_.async_wait([self](error_code ec) {
      if (ec) return;
      // Must be set before fail(), which words the senders' answers by it.
      self->writeTimedOut_ = true;
      self->fail("the chat service did not take a message within " +
                 seconds(self->opt_.writeTimeout));
    });
    ws_.text(true);
    ws_.async_write(net::buffer(current_->text), [self](error_code ec, std::size_t) {
      self->writeTimer_.cancel();
      self->writing_ = false;
      const bool answered = self->currentAnswered_;
      Outgoing done = std::move(*self->current_);
      // Emptied before fail() or writeNext() can run below: fail() would answer the same sender
      // again, and writeNext() fills it anew.
      self->current_.reset();
      if (answered) return;  // failed and answered already
      if (ec) {
        const std::string text =
            self->writeTimedOut_ ? "chat write timed out after " + seconds(self->opt_.writeTimeout)
                                 : "chat write: " + ec.message();
        // This sender hears the exact cause; fail() then gives those still in the queue the
        // general text.
        done.waiter->finish(Error{text});
        return self->fail(text);
      }
      done.waiter->finish(std::nullopt);
      // Starting the next write from this completion keeps the messages in the order they were
      // queued.
      self->writeNext();
    });
  }

  // Ends everything at once: the first reason is the one reported.
  void fail(const std::string& why) {
    // The cancelling and closing below make pending operations complete with errors, and their
    // handlers call fail() again. This check keeps those from replacing the first reason.
    if (finished_) return;
    finished_ = true;
    open_.store(false);
    ended_ = Error{why};
    error_code ignored;
    resolver_.cancel();
    handshakeTimer_.cancel();
    idleTimer_.cancel();
    writeTimer_.cancel();
    closeTimer_.cancel();
    // Errors are ignored because the socket may not be open yet or may already be gone.
    socket().shutdown(tcp::socket::shutdown_both, ignored);
    socket().close(ignored);
    const std::string text = writeTimedOut_
                                 ? "chat write timed out after " + seconds(opt_.writeTimeout)
                                 : "chat not connected";
    if (current_ && !currentAnswered_) {
      current_->waiter->finish(Error{text});
      currentAnswered_ = true;  // its text stays alive until the write op lets go of it
    }
    // No sender is left waiting: each queued message is answered here, though it was never
    // written.
    for (auto& out : queue_) out.waiter->finish(Error{text});
    queue_.clear();
  }

  tcp::resolver resolver_;
  websocket::stream<Stream> ws_;
  net::steady_timer handshakeTimer_, idleTimer_, writeTimer_, closeTimer_;
  // Refers to the options held by ChatSocket::Impl.
  const ChatSocketOptions& opt_;
  Target target_;
  std::optional<Proxy> proxy_;
  std::optional<beast::http::response_parser<beast::http::empty_body>> proxyAnswer_;
  const ChatSocketHandlers& handlers_;
  // Atomic because send() reads it and close() clears it on other threads.
  std::atomic<bool>& open_;
  Error& ended_;
  websocket::response_type response_;
  // Holds first the proxy's answer, then the message pieces, which gather() empties after each
  // read.
  beast::flat_buffer buffer_;
  std::string message_;
  std::size_t messageBytes_ = 0;
  bool skipping_ = false;
  std::deque<Outgoing> queue_;
  std::optional<Outgoing> current_;  // the message being written
  bool currentAnswered_ = false;     // its sender already heard of a failure
  bool writing_ = false;
  bool writeTimedOut_ = false;
  // Set once the upgrade is done and never cleared; it decides whether shutdown() can do a closing
  // handshake.
  bool established_ = false;
  bool closing_ = false;
  bool finished_ = false;
};

}  // namespace

// Uses the same parser as run(), so a URL that passes here is not refused for its form later.
std::optional<std::string> chatSocketURLProblem(std::string_view url) {
  std::string problem;
  if (parseTarget(url, &problem)) return std::nullopt;
  return problem;
}

std::string chatProxyFromEnvironment(std::string_view url) {
  auto target = parseTarget(url, nullptr);
  // A URL that can't be parsed gives the same empty result as having no proxy.
  if (!target || bypassesProxy(target->host)) return {};
  std::string proxy;
  if (target->tls) {
    proxy = platform::getEnv("https_proxy");
    if (proxy.empty()) proxy = platform::getEnv("HTTPS_PROXY");
  } else {
    // Like libcurl, not HTTP_PROXY: a CGI-style environment lets a request set that one.
    proxy = platform::getEnv("http_proxy");
  }
  if (proxy.empty()) proxy = platform::getEnv("all_proxy");
  if (proxy.empty()) proxy = platform::getEnv("ALL_PROXY");
  return std::string(trimSpace(proxy));
}

struct ChatSocket::Impl {
  ChatSocketOptions options;
  // The 1 tells Asio that a single thread runs this context.
  net::io_context ioc{1};
  std::atomic<bool> open{false};
  // Remembers a close that comes before there is a connection to shut down.
  std::atomic<bool> closeAsked{false};
  // Guards `accepting`: once run() has ended, nothing more is posted to the I/O thread.
  std::mutex postMu;
  bool accepting = true;
  bool ran = false;                  // run() was called; guarded by postMu
  std::shared_ptr<Connection> conn;  // I/O thread only

  // Runs fn on the I/O thread; false when the socket is no longer running.
  template <class Fn>
  bool post(Fn&& fn) {
    // The check and the post share the lock, so run() can't stop accepting between them and leave
    // a task that nobody runs.
    std::lock_guard lock(postMu);
    if (!accepting) return false;
    net::post(ioc, std::forward<Fn>(fn));
    return true;
  }
};

ChatSocket::ChatSocket(ChatSocketOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
}

ChatSocket::~ChatSocket() = default;

Error ChatSocket::run(const ChatSocketHandlers& handlers) {
  Impl& m = *impl_;
  {
    std::lock_guard lock(m.postMu);
    // A repeated call leaves at once, before it touches the connection or the reason of the first.
    if (m.ran || !m.accepting) return Error{"the chat connection was closed"};
    m.ran = true;
  }
  Error ended{"the chat connection was closed"};
  std::string problem;
  auto target = parseTarget(m.options.url, &problem);
  std::optional<Proxy> proxy;
  if (target && !m.options.proxy.empty()) {
    proxy = parseProxy(m.options.proxy, &problem);
    // A bad proxy is handled like a bad URL: both end in the branch below with their text in
    // `problem`.
    if (!proxy) target.reset();
  }
  if (!target) {
    ended = Error{problem};
  } else if (!m.closeAsked.load()) {
    std::optional<ssl::context> tls;
    error_code ec;
    if (target->tls) {
      tls.emplace(ssl::context::tls_client);
      // Leaves TLS 1.2 as the lowest version that can be agreed on.
      tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                       ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
      tls->set_default_verify_paths(ec);
      if (!m.options.extraCaPem.empty())
        tls->add_certificate_authority(net::buffer(m.options.extraCaPem), ec);
      if (ec) ended = Error{"TLS: " + ec.message()};
    }
    if (!ec) {
      if (target->tls)
        m.conn = std::make_shared<Conn<ssl::stream<tcp::socket>>>(
            m.ioc, &*tls, m.options, std::move(*target), std::move(proxy), handlers, m.open, ended);
      else
        m.conn = std::make_shared<Conn<tcp::socket>>(m.ioc, nullptr, m.options, std::move(*target),
                                                     std::move(proxy), handlers, m.open, ended);
      // Only queues the first operations; ioc.run() below carries them out and returns when no
      // operation is pending.
      m.conn->start();
      // A close asked for before the connection existed takes effect now.
      if (m.closeAsked.load()) m.conn->shutdown();
      m.ioc.run();
    }
    // Sends posted while the loop wound down are answered; none are taken after this.
    {
      std::lock_guard lock(m.postMu);
      m.accepting = false;
    }
    // A context whose run() has returned counts as stopped, and poll() would do nothing without
    // the restart.
    m.ioc.restart();
    // The connection still exists here, so late sends reach enqueue(), which turns them away, and
    // their callers don't have to wait for the time-out.
    m.ioc.poll();
    m.conn.reset();
  }
  {
    // Covers the ways that skip the block above, such as a bad URL or an early close().
    std::lock_guard lock(m.postMu);
    m.accepting = false;
  }
  m.open.store(false);
  return ended;
}

Result<void> ChatSocket::send(std::string text) {
  Impl& m = *impl_;
  if (!m.open.load()) return Error{"chat not connected"};
  auto waiter = std::make_shared<Waiter>();
  // The task refers to the Impl by reference, so the ChatSocket must outlive run() and every
  // send() under way.
  const bool posted = m.post([&m, waiter, text = std::move(text)]() mutable {
    if (!m.conn) return waiter->finish(Error{"chat not connected"});
    m.conn->enqueue(Outgoing{std::move(text), waiter});
  });
  if (!posted) return Error{"chat not connected"};
  // The answer may arrive before the wait begins; the predicate checks `done` first, so that
  // wake-up is not missed.
  std::unique_lock lock(waiter->mu);
  // The I/O thread answers within the write time-out; the margin only guards against a
  // thread that never gets to it.
  if (!waiter->cv.wait_for(lock, m.options.writeTimeout + std::chrono::seconds(1),
                           [&] { return waiter->done; }))
    return Error{"chat write timed out"};
  if (waiter->error) return *waiter->error;
  return {};
}

void ChatSocket::close() {
  Impl& m = *impl_;
  // Set before the post: run() tests the flag after it has created the connection, so the close
  // takes effect whether the task or that test comes first.
  m.closeAsked.store(true);
  m.open.store(false);
  // A refused post needs no handling: run() has ended and there is nothing left to close.
  m.post([&m] {
    if (m.conn) m.conn->shutdown();
  });
}

}  // namespace qrv
