#pragma once
// The process-wide memoising cache: answers kept for a time per key family, concurrent
// identical loads merged into one, errors never kept.
#include <any>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>

#include "app/result.hpp"

namespace qrv {

class MemoCache {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;

  // Entries kept at most; the least recently used leave first.
  static constexpr std::size_t kDefaultCapacity = 2048;
  // How often expired entries are swept out, besides when their key is read.
  static constexpr std::chrono::seconds kSweepEvery{30};

  explicit MemoCache(Now now = Clock::now, std::size_t capacity = kDefaultCapacity)
      : now_(std::move(now)), capacity_(capacity == 0 ? 1 : capacity) {}
  MemoCache(const MemoCache&) = delete;
  MemoCache& operator=(const MemoCache&) = delete;

  // The stored value when it is live (not past its expiry); an expired one is removed.
  std::optional<std::any> get(const std::string& key);
  void set(const std::string& key, std::any value, std::chrono::milliseconds ttl);
  // How long the entry has left to live; nothing when there is no live entry.
  std::optional<std::chrono::milliseconds> timeLeft(const std::string& key) const;
  // Removes every entry whose key begins with prefix; "" empties the store, and loads still
  // under way then store nothing and take no new joiners (their answers may belong to a
  // session that has ended).
  void invalidate(const std::string& prefix);
  std::size_t size() const;

  // One load under way; waiters block until it is done.
  struct Inflight {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    std::any value;
    std::optional<Error> error;
  };
  // Internals of cachedCall, shared by every result type.
  std::shared_ptr<Inflight> joinOrStart(const std::string& key, bool& started,
                                        std::uint64_t& generation);
  void finish(const std::string& key, const std::shared_ptr<Inflight>& load, std::any value,
              std::optional<Error> error, std::chrono::milliseconds ttl, std::uint64_t generation);

 private:
  struct Entry {
    std::any value;
    Clock::time_point expires;
    std::list<std::string>::iterator recency;
  };
  using Store = std::map<std::string, Entry, std::less<>>;
  void eraseLocked(Store::iterator it);
  void storeLocked(const std::string& key, std::any value, std::chrono::milliseconds ttl);
  void sweepLocked(Clock::time_point now);

  Now now_;
  std::size_t capacity_;
  mutable std::mutex mu_;
  Store store_;
  std::list<std::string> recency_;  // keys of store_, most recently used first
  Clock::time_point nextSweep_{};
  std::map<std::string, std::shared_ptr<Inflight>, std::less<>> inflight_;
  std::uint64_t generation_ = 0;  // bumped by a full clear
};

// The memoised read: values are shared, never copied; callers treat them as read-only.
// The time a value is kept may depend on the value.
template <class T>
using TTLOf = std::function<std::chrono::milliseconds(const T&)>;

template <class T>
Result<std::shared_ptr<const T>> cachedCall(MemoCache* cache, const std::string& key,
                                            const TTLOf<T>& ttlOf,
                                            const std::function<Result<T>()>& loader) {
  using Ptr = std::shared_ptr<const T>;
  auto load = [&]() -> Result<Ptr> {
    Result<T> r = loader();
    if (!r) return r.error();
    return Ptr(std::make_shared<const T>(std::move(r.value())));
  };
  if (!cache) return load();
  if (auto hit = cache->get(key)) {
    if (const Ptr* p = std::any_cast<Ptr>(&*hit)) return *p;
  }
  bool started = false;
  std::uint64_t generation = 0;
  auto flight = cache->joinOrStart(key, started, generation);
  if (!started) {
    std::unique_lock lock(flight->mu);
    flight->cv.wait(lock, [&] { return flight->done; });
    if (flight->error) return *flight->error;
    if (const Ptr* p = std::any_cast<Ptr>(&flight->value)) return *p;
    return Ptr(std::make_shared<const T>());
  }
  Result<Ptr> r = load();
  if (r)
    cache->finish(key, flight, r.value(), std::nullopt, ttlOf(*r.value()), generation);
  else
    cache->finish(key, flight, {}, r.error(), {}, generation);
  return r;
}

template <class T>
Result<std::shared_ptr<const T>> cachedCall(MemoCache* cache, const std::string& key,
                                            std::chrono::milliseconds ttl,
                                            const std::function<Result<T>()>& loader) {
  return cachedCall<T>(
      cache, key, [ttl](const T&) { return ttl; }, loader);
}

// Every key family in one place, so no caller spells a key by hand.
namespace cachekey {
inline constexpr std::chrono::seconds kMemberDocsTTL{60}, kMyCallsTTL{60}, kCancelCallsTTL{60},
    kCallbackHistoryTTL{60}, kGlobalLogTTL{60}, kAttorneyNameTTL{300}, kCallContextTTL{300},
    kCallCaseTTL{1800}, kCaseDetailsTTL{300}, kIncidentFieldsTTL{300}, kIncidentTypesTTL{300},
    kAttorneyCountriesTTL{600}, kCaseFormTTL{30};
// A call not yet on a case is asked about again soon: its case is often attached just after
// the call starts.
inline constexpr std::chrono::seconds kCaselessCallTTL{10};

inline constexpr const char* kMyCalls = "myCalls:";
inline constexpr const char* kCancelCalls = "cancelCalls:";
inline constexpr const char* kCallbackHistory = "callbackHistory:";
inline constexpr const char* kGlobalLog = "globalLog:";
inline constexpr const char* kCallContext = "callCtx:";
inline constexpr const char* kCaseForm = "caseForm:";
inline constexpr const char* kCallCase = "callCase:";
inline constexpr const char* kCaseDetails = "caseDetails:";

std::string memberDocs(std::string_view callID);
std::string myCalls(std::string_view attorneyID, std::string_view since, long long limit,
                    long long offset);
std::string cancelCalls(std::string_view attorneyID, std::string_view since, long long limit,
                        long long offset);
std::string callbackHistory(std::string_view since, long long limit, long long offset);
std::string globalLog(std::string_view since, long long limit, long long offset);
std::string attorneyName(std::string_view attorneyID);
std::string callContext(std::string_view callID);
std::string callCase(std::string_view callID);
std::string caseDetails(std::string_view caseID);
std::string incidentFields(std::string_view orgID, std::string_view countryCode);
std::string incidentFieldsForCall(std::string_view orgID, std::string_view countryCode);
std::string incidentTypes(std::string_view countryCode);
std::string incidentTypesForCall(std::string_view countryCode);
std::string attorneyCountries(std::string_view attorneyID);
std::string caseForm(std::string_view caseID, std::string_view callID);
// The prefix for every form of one case: "caseForm:" + case id + ":".
std::string caseFormsOfCase(std::string_view caseID);
}  // namespace cachekey

}  // namespace qrv
