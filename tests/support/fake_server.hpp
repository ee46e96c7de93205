/*
 * Listens on a kernel-chosen loopback port and runs the caller's handler on the requests it
 * parses. The accept thread gives each connection to a worker, which reads a request, records it,
 * asks the handler for a FakeReply and either writes that out or resets the connection. With
 * keep-alive the worker then reads again; otherwise one answer ends it. Handlers can therefore run
 * on several threads at once and must guard what they share. Tests may read the recorded requests
 * and the connection count while the server runs.
 */
#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests: every connection gets its own thread, each
// answer closes its connection (or, with keep-alive, waits for the next request on it), and a
// handler may also drop the connection without an answer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qrv::test {

struct FakeRequest {
  std::string method;
  std::string path;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  // The name must be given in lower case, as the parser stores it. A missing header and an empty
  // one both give "".
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

struct FakeReply {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  bool reset = false;  // close the connection without answering
  // The members not listed keep their defaults, so the reply is JSON and is not a reset.
  static FakeReply json(std::string b, int status = 200) { return {status, std::move(b)}; }
  static FakeReply drop() {
    FakeReply r;
    r.reset = true;
    return r;
  }
};

class FakeServer {
 public:
  using Handler = std::function<FakeReply(const FakeRequest&)>;

  enum class Connections { CloseEach, KeepAlive };

  explicit FakeServer(Handler handler, Connections mode = Connections::CloseEach)
      : handler_(std::move(handler)), keepAlive_(mode == Connections::KeepAlive) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 64);
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last: the new thread uses listener_ at once, and a worker may need handler_ soon
    // after.
    acceptor_ = std::thread([this] { acceptLoop(); });
  }

  ~FakeServer() {
    // The flag comes before the shutdown so that the failing accept ends acceptLoop() instead of
    // being retried. Once the acceptor is joined, no new worker can appear.
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    acceptor_.join();
    std::vector<std::thread> workers;
    {
      std::lock_guard lock(mu_);
      workers.swap(workers_);
      // Kept-alive connections would otherwise wait for their client's next request.
      for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
    }
    // Joined without holding mu_, which each worker takes to remove its descriptor before it
    // returns.
    for (auto& w : workers) w.join();
  }

  int port() const { return port_; }
  std::string url(const std::string& path = "/query") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::vector<FakeRequest> requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }
  std::size_t count() const {
    std::lock_guard lock(mu_);
    return requests_.size();
  }
  // Counts accepted connections, where count() counts requests: three requests on one kept
  // connection give 1 here and 3 there.
  std::size_t connections() const { return connections_.load(); }

 private:
  void acceptLoop() {
    while (!stopping_) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (stopping_) return;
        continue;
      }
      ++connections_;
      // Held until both lists are updated; a worker that starts at once waits for it before
      // recording its request.
      std::lock_guard lock(mu_);
      open_.push_back(fd);
      workers_.emplace_back([this, fd] { serve(fd); });
    }
  }

  // Returns false when the client closes or fails before the head and the announced body are
  // complete; such a request is neither recorded nor handled.
  static bool readRequest(int fd, FakeRequest& req) {
    std::string data;
    char buf[8192];
    std::size_t headerEnd;
    while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
      const auto n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return false;
      data.append(buf, static_cast<std::size_t>(n));
    }
    const std::string head = data.substr(0, headerEnd);
    std::size_t pos = head.find("\r\n");
    const std::string requestLine = head.substr(0, pos);
    req.method = requestLine.substr(0, requestLine.find(' '));
    const auto p1 = requestLine.find(' ') + 1;
    req.path = requestLine.substr(p1, requestLine.find(' ', p1) - p1);
    // pos stands on the line break before the next header. In "GET /x HTTP/1.1\r\nHost: a" it is
    // 15, the line starts at 17, and next is npos, which takes the rest and ends the loop.
    while (pos != std::string::npos && pos < head.size()) {
      const auto next = head.find("\r\n", pos + 2);
      const std::string line =
          head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
      const auto colon = line.find(':');
      if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        // A repeated header keeps its last value.
        req.headers[name] = value;
      }
      pos = next;
    }
    const std::size_t length =
        req.headers.count("content-length") ? std::stoul(req.headers["content-length"]) : 0;
    // The reads above may have taken body bytes along with the head; they are kept, and only the
    // remainder is awaited. Without a Content-Length nothing more is read.
    req.body = data.substr(headerEnd + 4);
    while (req.body.size() < length) {
      const auto n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return false;
      req.body.append(buf, static_cast<std::size_t>(n));
    }
    return true;
  }

  void serve(int fd) {
    FakeRequest req;
    while (readRequest(fd, req)) {
      {
        // Recorded before the handler runs, so a request that is then dropped still counts. The
        // lock is released first, which lets a handler block without holding up other connections.
        std::lock_guard lock(mu_);
        requests_.push_back(req);
      }
      const FakeReply reply = handler_(req);
      if (reply.reset) {
        linger l{1, 0};  // an RST rather than an orderly close
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        break;
      }
      // Content-Length tells a keep-alive client where the answer ends, since the connection stays
      // open after it.
      const std::string text = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                               reason(reply.status) + "\r\nContent-Type: " + reply.contentType +
                               "\r\nContent-Length: " + std::to_string(reply.body.size()) +
                               (keepAlive_ ? "\r\n\r\n" : "\r\nConnection: close\r\n\r\n") +
                               reply.body;
      ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
      if (!keepAlive_ || stopping_) break;
      // readRequest() only adds to the header map, so a reused object would carry old headers into
      // the next request.
      req = FakeRequest{};
    }
    std::lock_guard lock(mu_);
    // Removed and closed under one lock, so the destructor cannot shut down a number that already
    // belongs to another descriptor.
    std::erase(open_, fd);
    ::close(fd);
  }

  // Unlisted codes get a filler phrase: 503 is sent as "503 Status".
  static std::string reason(int status) {
    switch (status) {
      case 200:
        return "OK";
      case 401:
        return "Unauthorized";
      case 403:
        return "Forbidden";
      case 500:
        return "Internal Server Error";
      case 502:
        return "Bad Gateway";
      default:
        return "Status";
    }
  }

  Handler handler_;
  bool keepAlive_ = false;
  std::atomic<std::size_t> connections_{0};
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  // Guards workers_, open_ and requests_; the connection count is atomic and is read without it.
  mutable std::mutex mu_;
  std::vector<std::thread> workers_;
  std::vector<int> open_;
  std::vector<FakeRequest> requests_;
};

// A port on which nothing listens (a connection there is refused).
inline int closedPort() {
  // Binding to port 0 yields a free number; listen is never called, and the socket is closed
  // before the number is returned.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

}  // namespace qrv::test
