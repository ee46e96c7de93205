/*
 * Runs a small WebSocket server on one background thread. Each accepted connection becomes a
 * Session, which reads the HTTP upgrade, refuses or accepts it, and then collects incoming
 * messages. Calls from a test's thread are posted to the I/O thread and queued per session, so
 * that writes never overlap. The session list belongs to that thread, the records are guarded by a
 * mutex, and the switches are atomics.
 */
#include <utility>  // g++ 12 needs it before Asio's coroutine headers

#include "support/fake_chat_server.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

namespace qrv::test {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using boost::system::error_code;

}  // namespace

struct Session;

struct FakeChatServer::Impl {
  net::io_context ioc;
  tcp::acceptor acceptor{ioc};
  std::thread thread;
  int port = 0;
  std::atomic<bool> acceptAndClose{false};
  // Looked at once, when a connection opens, so a change affects later connections and not those
  // already reading.
  std::atomic<bool> reading{true};
  std::atomic<int> refuse{0};
  mutable std::mutex mu;
  std::vector<Upgrade> upgrades;      // guarded by mu
  std::vector<std::string> received;  // guarded by mu
  std::size_t accepted = 0;           // guarded by mu
  std::size_t pongs = 0;              // guarded by mu
  // I/O thread only. Held, so that a connection nobody reads from stays open.
  std::vector<std::shared_ptr<Session>> sessions;

  void accept();
  template <class Fn>
  void forEachOpen(Fn fn);
};

// Lives on the I/O thread. Pending handlers hold a shared pointer to it, and from the upgrade on
// so does the server's list.
struct Session : std::enable_shared_from_this<Session> {
  using Op = std::function<void(std::function<void()> next)>;

  Session(tcp::socket socket, FakeChatServer::Impl& server) : ws(std::move(socket)), impl(server) {}

  websocket::stream<tcp::socket> ws;
  FakeChatServer::Impl& impl;
  beast::flat_buffer buffer;
  http::request<http::string_body> request;
  // Beast allows one write at a time on a stream, so outgoing work waits here until the operation
  // before it calls next.
  std::deque<Op> ops;
  bool busy = false;
  std::atomic<bool> open{false};

  void start() {
    auto self = shared_from_this();
    // Reads the request as plain HTTP from the socket beneath the WebSocket, so it can be recorded
    // and refused before any upgrade.
    http::async_read(ws.next_layer(), buffer, request, [self](error_code ec, std::size_t) {
      if (!ec) self->onRequest();
    });
  }

  void onRequest() {
    {
      // Recorded before the refusal is decided, so refused attempts are in the list too.
      std::lock_guard lock(impl.mu);
      impl.upgrades.push_back(
          {std::string(request.target()), std::string(request[http::field::authorization])});
    }
    auto self = shared_from_this();
    if (const int status = impl.refuse.load()) {
      // Shared with the completion handler, because the response must outlive the asynchronous
      // write.
      auto res = std::make_shared<http::response<http::string_body>>(
          static_cast<http::status>(status), 11);
      res->body() = R"({"error":"refused"})";
      res->keep_alive(false);
      res->prepare_payload();
      http::async_write(ws.next_layer(), *res, [self, res](error_code, std::size_t) {
        error_code ignored;
        self->ws.next_layer().shutdown(tcp::socket::shutdown_both, ignored);
        self->ws.next_layer().close(ignored);
      });
      return;
    }
    // Captures a plain this: the stream stores the callback, and a shared pointer in it would keep
    // the session alive for good. Beast calls it only from within a read, so pongs are not counted
    // while reading is off.
    ws.control_callback([this](websocket::frame_type kind, beast::string_view) {
      if (kind != websocket::frame_type::pong) return;
      std::lock_guard lock(impl.mu);
      ++impl.pongs;
    });
    ws.async_accept(request, [self](error_code ec) {
      if (!ec) self->onOpen();
    });
  }

  void onOpen() {
    {
      std::lock_guard lock(impl.mu);
      ++impl.accepted;
    }
    open = true;
    // Entries stay after a connection closes, until the server is destroyed; the open flag tells
    // which are live.
    impl.sessions.push_back(shared_from_this());
    if (impl.acceptAndClose.load()) {
      auto self = shared_from_this();
      enqueue([self](std::function<void()> next) {
        self->ws.async_close(websocket::close_code::normal, [self, next](error_code) {
          self->open = false;
          next();
        });
      });
      if (impl.reading.load()) read();
      return;
    }
    if (impl.reading.load()) read();
  }

  void read() {
    auto self = shared_from_this();
    auto incoming = std::make_shared<beast::flat_buffer>();
    ws.async_read(*incoming, [self, incoming](error_code ec, std::size_t) {
      if (ec) {
        self->open = false;
        return;
      }
      // Binary messages are read and dropped; only text is kept.
      if (self->ws.got_text()) {
        std::lock_guard lock(self->impl.mu);
        self->impl.received.push_back(beast::buffers_to_string(incoming->data()));
      }
      self->read();
    });
  }

  void enqueue(Op op) {
    ops.push_back(std::move(op));
    if (!busy) runNext();
  }

  void runNext() {
    // Once the connection has closed, waiting operations are dropped. A send queued behind
    // closeAll, for example, is never written.
    if (ops.empty() || !open) {
      busy = false;
      ops.clear();
      return;
    }
    busy = true;
    Op op = std::move(ops.front());
    ops.pop_front();
    auto self = shared_from_this();
    // Posted rather than called, so that the next operation starts after the current completion
    // handler has returned.
    op([self] { net::post(self->ws.get_executor(), [self] { self->runNext(); }); });
  }
};

void FakeChatServer::Impl::accept() {
  acceptor.async_accept([this](error_code ec, tcp::socket socket) {
    // Closing the acceptor ends up here, and since accept isn't called again the loop stops.
    if (ec) return;
    error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    // Nothing stores the pointer yet; the read begun by start keeps the session alive.
    std::make_shared<Session>(std::move(socket), *this)->start();
    accept();
  });
}

template <class Fn>
void FakeChatServer::Impl::forEachOpen(Fn fn) {
  // Returns before fn has run. Calls made from one thread are posted in order, so their frames go
  // out in that order.
  net::post(ioc, [this, fn] {
    for (auto& s : sessions)
      if (s->open) fn(s);
  });
}

FakeChatServer::FakeChatServer() : impl_(std::make_shared<Impl>()) {
  Impl& m = *impl_;
  // Port 0 lets the system pick a free port, read back after bind, so servers running side by side
  // don't collide.
  const tcp::endpoint at(net::ip::make_address("127.0.0.1"), 0);
  m.acceptor.open(at.protocol());
  m.acceptor.set_option(net::socket_base::reuse_address(true));
  // A small window, so that a peer that stops reading makes the client's writes back up soon.
  m.acceptor.set_option(net::socket_base::receive_buffer_size(4096));
  m.acceptor.bind(at);
  m.acceptor.listen();
  m.port = m.acceptor.local_endpoint().port();
  // Must come before the thread starts: run returns at once when there is no pending work.
  m.accept();
  m.thread = std::thread([&m] { m.ioc.run(); });
}

FakeChatServer::~FakeChatServer() {
  Impl& m = *impl_;
  // Sockets and the list are touched only on the I/O thread, so closing is posted there and the
  // join waits for it.
  net::post(m.ioc, [&m] {
    error_code ignored;
    m.acceptor.close(ignored);
    for (auto& s : m.sessions) s->ws.next_layer().close(ignored);
    m.sessions.clear();
    m.ioc.stop();
  });
  m.thread.join();
}

std::string FakeChatServer::baseURL() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port);
}

void FakeChatServer::setAcceptAndClose(bool on) { impl_->acceptAndClose = on; }
void FakeChatServer::setRefuse(int status) { impl_->refuse = status; }
void FakeChatServer::setReading(bool on) { impl_->reading = on; }

std::vector<FakeChatServer::Upgrade> FakeChatServer::upgrades() const {
  std::lock_guard lock(impl_->mu);
  return impl_->upgrades;
}

std::size_t FakeChatServer::accepted() const {
  std::lock_guard lock(impl_->mu);
  return impl_->accepted;
}

// Blocks until the I/O thread answers, so calling it on that thread would never return.
std::size_t FakeChatServer::openCount() const {
  // Read on the I/O thread, where the list lives.
  auto count = std::make_shared<std::promise<std::size_t>>();
  auto result = count->get_future();
  net::post(impl_->ioc, [m = impl_, count] {
    std::size_t n = 0;
    for (auto& s : m->sessions) n += s->open ? 1 : 0;
    count->set_value(n);
  });
  return result.get();
}

std::vector<std::string> FakeChatServer::received() const {
  std::lock_guard lock(impl_->mu);
  return impl_->received;
}

std::size_t FakeChatServer::pongs() const {
  std::lock_guard lock(impl_->mu);
  return impl_->pongs;
}

void FakeChatServer::send(const std::string& text) {
  impl_->forEachOpen([text](const std::shared_ptr<Session>& s) {
    s->enqueue([s, text](std::function<void()> next) {
      // The write refers to this text, so the handler holds it until the write is done.
      auto owned = std::make_shared<std::string>(text);
      // The text or binary mode stays set on the stream, so each operation sets its own.
      s->ws.text(true);
      s->ws.async_write(net::buffer(*owned), [s, owned, next](error_code ec, std::size_t) {
        if (ec) s->open = false;
        next();
      });
    });
  });
}

void FakeChatServer::sendBinary(std::size_t bytes) {
  impl_->forEachOpen([bytes](const std::shared_ptr<Session>& s) {
    s->enqueue([s, bytes](std::function<void()> next) {
      auto owned = std::make_shared<std::string>(bytes, 'x');
      s->ws.binary(true);
      s->ws.async_write(net::buffer(*owned), [s, owned, next](error_code ec, std::size_t) {
        if (ec) s->open = false;
        next();
      });
    });
  });
}

void FakeChatServer::ping(const std::string& payload, int times) {
  impl_->forEachOpen([payload, times](const std::shared_ptr<Session>& s) {
    // Each ping is an operation of its own, sent when the one before it has completed.
    for (int i = 0; i < times; ++i)
      s->enqueue([s, payload](std::function<void()> next) {
        s->ws.async_ping(websocket::ping_data(payload.c_str()), [next](error_code) { next(); });
      });
  });
}

void FakeChatServer::sendFragmentThenClose(const std::string& firstPart) {
  impl_->forEachOpen([firstPart](const std::shared_ptr<Session>& s) {
    s->enqueue([s, firstPart](std::function<void()> next) {
      auto owned = std::make_shared<std::string>(firstPart);
      s->ws.text(true);
      // The false marks the frame as not the last of its message, so the close arrives while the
      // client still waits for the rest.
      s->ws.async_write_some(false, net::buffer(*owned), [s, owned, next](error_code, std::size_t) {
        s->ws.async_close(websocket::close_code::normal, [s, next](error_code) {
          s->open = false;
          next();
        });
      });
    });
  });
}

void FakeChatServer::closeAll() {
  impl_->forEachOpen([](const std::shared_ptr<Session>& s) {
    // Queued like a write, so frames sent earlier go out before the close.
    s->enqueue([s](std::function<void()> next) {
      s->ws.async_close(websocket::close_code::normal, [s, next](error_code) {
        s->open = false;
        next();
      });
    });
  });
}

bool FakeChatServer::waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One more look after the deadline catches a condition that came true during the last sleep.
  return done();
}

}  // namespace qrv::test
