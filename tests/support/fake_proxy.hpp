/*
 * Tunnels TCP connections on a loopback port: each accepted connection gets its own thread, which
 * reads a CONNECT head, dials the port it names on this same machine and copies bytes both ways
 * until one end closes. Tests read the recorded heads through requests() while the proxy runs. One
 * mutex guards the lists of threads, open descriptors and heads. Destruction relies on the
 * descriptor list to wake threads that are blocked on a socket, and only then joins them.
 */
#pragma once
// A small HTTP proxy on 127.0.0.1 that only tunnels (CONNECT), for tests of clients that must
// go through the environment's proxy: it records each request's head, then relays bytes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qrv::test {

class FakeConnectProxy {
 public:
  FakeConnectProxy() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // sin_port stays 0, so the kernel picks a free port; getsockname below reads the number back.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 16);
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
  }
  ~FakeConnectProxy() {
    // Set before the shutdown, because acceptLoop() retries a failed accept unless it sees this
    // flag.
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    acceptor_.join();
    // Taken out under the lock but joined after its release: a worker needs mu_ in forget() before
    // it can finish.
    std::vector<std::thread> workers;
    {
      std::lock_guard lock(mu_);
      for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
      workers.swap(workers_);
    }
    for (auto& w : workers) w.join();
  }
  FakeConnectProxy(const FakeConnectProxy&) = delete;
  FakeConnectProxy& operator=(const FakeConnectProxy&) = delete;

  int port() const { return port_; }
  std::vector<std::string> requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }

 private:
  void acceptLoop() {
    while (!stopping_) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (stopping_) return;
        continue;
      }
      std::lock_guard lock(mu_);
      open_.push_back(fd);
      workers_.emplace_back([this, fd] { serve(fd); });
    }
  }

  void serve(int client) {
    std::string head;
    char buf[16384];
    while (head.find("\r\n\r\n") == std::string::npos) {
      const auto n = ::recv(client, buf, 1, 0);  // byte by byte: nothing past the head is taken
      if (n <= 0) return forget(client);
      head.append(buf, 1);
    }
    {
      std::lock_guard lock(mu_);
      requests_.push_back(head);
    }
    const auto space = head.find(' ');
    // For "CONNECT a.test:443 HTTP/1.1" the spaces are at 7 and 18, so this takes 10 characters
    // from 8: "a.test:443". Only the part after the last colon is used, so the host never decides
    // where the tunnel leads.
    const std::string hostPort = head.substr(space + 1, head.find(' ', space + 1) - space - 1);
    const int target = connectTo(hostPort.substr(hostPort.rfind(':') + 1));
    if (head.rfind("CONNECT ", 0) != 0 || target < 0) {
      const std::string no = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
      ::send(client, no.data(), no.size(), MSG_NOSIGNAL);
      // The port is dialled before the method is checked, so a refused request may still hold an
      // open target.
      if (target >= 0) ::close(target);
      return forget(client);
    }
    const std::string ok = "HTTP/1.1 200 Connection established\r\n\r\n";
    ::send(client, ok.data(), ok.size(), MSG_NOSIGNAL);
    {
      std::lock_guard lock(mu_);
      // Listed so that the destructor can shut down this end too.
      open_.push_back(target);
    }
    pollfd fds[2] = {{client, POLLIN, 0}, {target, POLLIN, 0}};
    // The 200 ms limit lets an idle tunnel notice stopping_; a timeout leaves revents at 0 and the
    // loop goes round.
    while (!stopping_ && ::poll(fds, 2, 200) >= 0) {
      bool done = false;
      for (int i = 0; i < 2 && !done; ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const auto n = ::recv(fds[i].fd, buf, sizeof buf, 0);
        // 1 - i is the opposite end. End of stream, an error or a short send ends the whole
        // tunnel.
        done = n <= 0 || ::send(fds[1 - i].fd, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n;
      }
      if (done) break;
    }
    forget(target);
    forget(client);
  }

  static int connectTo(const std::string& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(std::stoi(port)));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  void forget(int fd) {
    std::lock_guard lock(mu_);
    std::erase(open_, fd);
    ::close(fd);
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  mutable std::mutex mu_;
  std::vector<std::thread> workers_;
  std::vector<int> open_;
  std::vector<std::string> requests_;
};

}  // namespace qrv::test
