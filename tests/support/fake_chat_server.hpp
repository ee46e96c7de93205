#pragma once
// An in-process WebSocket server on 127.0.0.1 standing in for the chat service's socket: it
// records each upgrade and every text message it receives, and pushes frames, pings, a close
// in the middle of a fragmented message, or nothing at all, as a test asks. Beast lives in
// fake_chat_server.cpp only.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qrv::test {

class FakeChatServer {
 public:
  struct Upgrade {
    std::string target;
    std::string authorization;
  };

  FakeChatServer();
  ~FakeChatServer();
  FakeChatServer(const FakeChatServer&) = delete;
  FakeChatServer& operator=(const FakeChatServer&) = delete;

  // "http://127.0.0.1:PORT", the comms base URL that leads here.
  std::string baseURL() const;

  // What the next connections meet.
  void setAcceptAndClose(bool on);  // upgrade, then close at once
  void setRefuse(int status);       // answer the upgrade with this status (0: accept)
  void setReading(bool on);         // off: never read, so the client's writes back up

  std::vector<Upgrade> upgrades() const;
  std::size_t accepted() const;   // connections upgraded so far
  std::size_t openCount() const;  // connections open now
  std::vector<std::string> received() const;
  std::size_t pongs() const;

  // To every open connection, in order.
  void send(const std::string& text);
  void sendBinary(std::size_t bytes);
  void ping(const std::string& payload, int times = 1);
  void sendFragmentThenClose(const std::string& firstPart);
  void closeAll();

  // Polls `done` until it holds or the time runs out.
  static bool waitFor(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10));

  struct Impl;  // public only so that the file's connection type can name it

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace qrv::test
