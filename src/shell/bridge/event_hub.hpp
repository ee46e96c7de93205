#pragma once
// Fans events out to every open event stream, each in emission order.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qrv::shell::bridge {

struct Event {
  std::string name;
  std::string payloadJson;
};

class EventHub {
 public:
  class Subscription {
   public:
    // The events queued so far, waiting up to `wait` for the first one. Empty on time-out.
    std::vector<Event> next(std::chrono::milliseconds wait);
    bool closed() const;

   private:
    friend class EventHub;
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::deque<Event> queue_;
    bool closed_ = false;
  };

  std::shared_ptr<Subscription> subscribe();
  void unsubscribe(const std::shared_ptr<Subscription>& sub);
  void publish(const std::string& name, const std::string& payloadJson);
  // Ends every stream, now and for later subscribers.
  void close();
  std::size_t subscriberCount() const;

 private:
  // Events that report a standing state (the chat's connection): a stream opened later, as by
  // a page loaded after the state last changed, starts with the latest of each.
  static bool isStateEvent(const std::string& name);
  // A stream that stops reading must not make us hold events without bound.
  static constexpr std::size_t kMaxQueued = 10000;
  mutable std::mutex mu_;
  std::vector<std::shared_ptr<Subscription>> subs_;
  std::vector<Event> latestStates_;
  bool closed_ = false;
};

// One event in the text/event-stream format.
std::string formatServerSentEvent(const Event& e);

}  // namespace qrv::shell::bridge
