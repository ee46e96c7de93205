#include "shell/bridge/connection_pool.hpp"

namespace qrv::shell::bridge {

void ConnectionPool::enqueue(std::function<void()> fn) {
  std::lock_guard lock(mu_);
  if (stopping_) return;  // the server is closing; httplib closes what it could not hand over
  tasks_.push_back(std::move(fn));
  // Past the limit a connection waits for a free worker, as in a fixed pool.
  if (idle_ < tasks_.size() && threads_.size() < limit_) threads_.emplace_back([this] { work(); });
  cv_.notify_one();
}

void ConnectionPool::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mu_);
      ++idle_;
      cv_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
      --idle_;
      if (tasks_.empty()) return;  // stopping, and nothing left to finish
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

void ConnectionPool::shutdown() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    threads.swap(threads_);
  }
  cv_.notify_all();
  for (auto& t : threads) t.join();
}

std::size_t ConnectionPool::threads() const {
  std::lock_guard lock(mu_);
  return threads_.size();
}

}  // namespace qrv::shell::bridge
