/*
 * Copies each published event into a queue per open stream, which that stream's worker empties
 * through next. The hub's mu_ guards the subscriber list and the latest state events, and a
 * subscription's own mu_ guards its queue and closed flag; where both are held, the hub's is taken
 * first.
 */
#include "shell/bridge/event_hub.hpp"

#include <algorithm>

namespace qrv::shell::bridge {

std::vector<Event> EventHub::Subscription::next(std::chrono::milliseconds wait) {
  std::unique_lock lock(mu_);
  cv_.wait_for(lock, wait, [&] { return closed_ || !queue_.empty(); });
  std::vector<Event> out(std::make_move_iterator(queue_.begin()),
                         std::make_move_iterator(queue_.end()));
  queue_.clear();
  return out;
}

bool EventHub::Subscription::closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

std::shared_ptr<EventHub::Subscription> EventHub::subscribe() {
  auto sub = std::make_shared<Subscription>();
  std::lock_guard lock(mu_);
  if (closed_) {
    sub->closed_ = true;
  } else {
    // A page that connects late starts with the last state event. The new subscription needs no
    // lock, as no other thread can see it yet.
    sub->queue_.assign(latestStates_.begin(), latestStates_.end());
    subs_.push_back(sub);
  }
  return sub;
}

bool EventHub::isStateEvent(const std::string& name) { return name == "chat:status"; }

void EventHub::unsubscribe(const std::shared_ptr<Subscription>& sub) {
  std::lock_guard lock(mu_);
  std::erase(subs_, sub);
}

void EventHub::publish(const std::string& name, const std::string& payloadJson) {
  // Holding the hub's lock across the fan-out keeps every stream in one emission order.
  std::lock_guard lock(mu_);
  if (isStateEvent(name)) {
    std::erase_if(latestStates_, [&](const Event& e) { return e.name == name; });
    latestStates_.push_back({name, payloadJson});
  }
  for (const auto& sub : subs_) {
    {
      std::lock_guard subLock(sub->mu_);
      // A reader that falls this far behind is closed rather than left with a gap; what it has
      // queued can still be read.
      if (sub->queue_.size() >= kMaxQueued) {
        sub->closed_ = true;
      } else {
        sub->queue_.push_back({name, payloadJson});
      }
    }
    sub->cv_.notify_one();
  }
}

void EventHub::close() {
  std::lock_guard lock(mu_);
  closed_ = true;
  for (const auto& sub : subs_) {
    {
      std::lock_guard subLock(sub->mu_);
      sub->closed_ = true;
    }
    sub->cv_.notify_one();
  }
  subs_.clear();
}

std::size_t EventHub::subscriberCount() const {
  std::lock_guard lock(mu_);
  return subs_.size();
}

std::string formatServerSentEvent(const Event& e) {
  // Names come from the back end; payloads are one-line JSON, so no line can split an event.
  std::string out = "event: " + e.name + "\n";
  std::string_view payload = e.payloadJson.empty() ? std::string_view("null") : e.payloadJson;
  std::size_t start = 0;
  // The payload "a\nb" becomes two data lines, which the browser joins again. The <= keeps the
  // empty last line of a payload that ends in a newline.
  while (start <= payload.size()) {
    const auto nl = payload.find('\n', start);
    out += "data: ";
    out += payload.substr(start, nl == std::string_view::npos ? nl : nl - start);
    out += "\n";
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  out += "\n";
  return out;
}

}  // namespace qrv::shell::bridge
