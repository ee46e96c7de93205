#pragma once
// One WebSocket connection to the team chat's service. The WebSocket and TLS machinery lives in
// chat_socket.cpp alone; this header carries none of it.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/result.hpp"

namespace qrv {

struct ChatSocketOptions {
  // wss://host[:port]/path?query, or ws:// to a loopback host only.
  std::string url;
  // The Authorization header of the upgrade request; empty for none.
  std::string authorization;
  // Name resolution, connecting, TLS and the upgrade together.
  std::chrono::milliseconds handshakeTimeout{45000};
  // The connection ends when neither a message nor a ping arrives for this long.
  std::chrono::milliseconds idleTimeout{75000};
  // Each outgoing message; a write that takes longer ends the connection.
  std::chrono::milliseconds writeTimeout{5000};
  // How long a closing handshake may take before the socket is simply closed.
  std::chrono::milliseconds closeTimeout{1000};
  // Messages above this are skipped whole and the connection stays; far larger ones end it.
  std::size_t maxMessageBytes = 1u << 20;
  // Extra trust anchors in PEM (tests); the system's store is always used.
  std::string extraCaPem;
  // An HTTP proxy to tunnel through ("http://[user:password@]host[:port]"); empty for none.
  std::string proxy;
};

// Called on the thread inside run().
struct ChatSocketHandlers {
  std::function<void()> opened;
  std::function<void(std::string text)> message;
  // A message over the size limit was read past and dropped.
  std::function<void(std::size_t bytes)> skipped;
  // A ping arrived; the library has answered it.
  std::function<void()> ping;
};

class ChatSocket {
 public:
  explicit ChatSocket(ChatSocketOptions options);
  ~ChatSocket();
  ChatSocket(const ChatSocket&) = delete;
  ChatSocket& operator=(const ChatSocket&) = delete;

  // Dials, upgrades and reads until the connection ends, on the calling thread; returns why it
  // ended. Runs once: a second call, or a call after close(), returns at once.
  Error run(const ChatSocketHandlers& handlers);
  // Sends one text message from any thread, in order with other sends; waits at most the
  // write time-out (a stalled peer loses the connection, not the caller's time).
  Result<void> send(std::string text);
  // Ends the connection, the dial under way or one not begun yet. Any thread; returns at once.
  void close();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Why a URL may not be dialled, or nothing when it may.
std::optional<std::string> chatSocketURLProblem(std::string_view url);
// The proxy the environment names for a socket URL, as libcurl reads it: https_proxy (or
// HTTPS_PROXY) for wss, http_proxy (lower case only) for ws, else all_proxy (or ALL_PROXY);
// none for a host that no_proxy (or NO_PROXY) lists, itself or as a parent domain, or for all
// with "*".
std::string chatProxyFromEnvironment(std::string_view url);

}  // namespace qrv
