/*
 * Keeps values in an ordered map with a recency list beside it, both guarded by one mutex, and
 * builds the key strings. After a miss, joinOrStart hands back the load already running for a key
 * or registers a new one; whoever started it must call finish, which wakes the waiters and then
 * stores a successful value. A full clear raises the generation number, which finish compares with
 * the one taken at the start. Functions ending in Locked expect the caller to hold the mutex.
 */
#include "app/cache.hpp"

#include "app/strings.hpp"

namespace qrv {

std::optional<std::any> MemoCache::get(const std::string& key) {
  std::lock_guard lock(mu_);
  auto it = store_.find(key);
  if (it == store_.end()) return std::nullopt;
  if (now_() > it->second.expires) {  // live up to and including its expiry instant
    eraseLocked(it);
    return std::nullopt;
  }
  // Splicing relinks the node without copying it, so the iterator kept in the entry stays valid.
  recency_.splice(recency_.begin(), recency_, it->second.recency);
  return it->second.value;
}

void MemoCache::set(const std::string& key, std::any value, std::chrono::milliseconds ttl) {
  std::lock_guard lock(mu_);
  storeLocked(key, std::move(value), ttl);
}

// Leaves recency and expired entries untouched. An entry read exactly at its expiry gives zero,
// not nothing.
std::optional<std::chrono::milliseconds> MemoCache::timeLeft(const std::string& key) const {
  std::lock_guard lock(mu_);
  auto it = store_.find(key);
  const Clock::time_point now = now_();
  if (it == store_.end() || now > it->second.expires) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::milliseconds>(it->second.expires - now);
}

void MemoCache::eraseLocked(Store::iterator it) {
  // The list node goes first, because its iterator lives in the map entry that the next line
  // destroys.
  recency_.erase(it->second.recency);
  store_.erase(it);
}

// Writes or overwrites one entry, then evicts from the back of the recency list. With capacity 2
// and A, then B stored, storing C drops A unless A was used after B. The new entry sits at the
// front and capacity is at least 1, so it survives its own eviction.
void MemoCache::storeLocked(const std::string& key, std::any value, std::chrono::milliseconds ttl) {
  const auto now = now_();
  // Sweeping comes before the lookup, since it could erase the entry the iterator points to.
  if (now >= nextSweep_) sweepLocked(now);
  auto it = store_.find(key);
  if (it == store_.end()) {
    recency_.push_front(key);
    it = store_.emplace(key, Entry{{}, {}, recency_.begin()}).first;
  } else {
    recency_.splice(recency_.begin(), recency_, it->second.recency);
  }
  it->second.value = std::move(value);
  it->second.expires = now + ttl;
  while (store_.size() > capacity_) eraseLocked(store_.find(recency_.back()));
}

void MemoCache::sweepLocked(Clock::time_point now) {
  for (auto it = store_.begin(); it != store_.end();) {
    auto next = std::next(it);
    if (now > it->second.expires) eraseLocked(it);
    it = next;
  }
  nextSweep_ = now + kSweepEvery;
}

void MemoCache::invalidate(const std::string& prefix) {
  std::lock_guard lock(mu_);
  if (prefix.empty()) {
    store_.clear();
    recency_.clear();
    // Loads under way finish for their own callers only; a caller from now on starts afresh.
    inflight_.clear();
    // A load begun at generation 4 finds 5 when it finishes, and so stores nothing.
    ++generation_;
    return;
  }
  // Keys are sorted, so those sharing a prefix form one unbroken run starting at lower_bound.
  for (auto it = store_.lower_bound(prefix);
       it != store_.end() && it->first.compare(0, prefix.size(), prefix) == 0;) {
    auto next = std::next(it);
    eraseLocked(it);
    it = next;
  }
}

std::size_t MemoCache::size() const {
  std::lock_guard lock(mu_);
  return store_.size();
}

std::shared_ptr<MemoCache::Inflight> MemoCache::joinOrStart(const std::string& key, bool& started,
                                                            std::uint64_t& generation) {
  std::lock_guard lock(mu_);
  // Read under the same lock as the lookup, so a full clear falls wholly before or wholly after
  // this load's start.
  generation = generation_;
  if (auto it = inflight_.find(key); it != inflight_.end()) {
    started = false;
    return it->second;
  }
  auto flight = std::make_shared<Inflight>();
  inflight_.emplace(key, flight);
  started = true;
  return flight;
}

void MemoCache::finish(const std::string& key, const std::shared_ptr<Inflight>& load,
                       std::any value, std::optional<Error> error, std::chrono::milliseconds ttl,
                       std::uint64_t generation) {
  {
    std::lock_guard flightLock(load->mu);
    // Copied, because the store at the end moves the value away.
    load->value = value;
    load->error = error;
    load->done = true;
  }
  load->cv.notify_all();
  std::lock_guard lock(mu_);
  // After a full clear a newer load may be registered under this key; comparing pointers keeps it
  // in place.
  if (auto it = inflight_.find(key); it != inflight_.end() && it->second == load)
    inflight_.erase(it);
  if (!error && generation == generation_) storeLocked(key, std::move(value), ttl);
}

namespace cachekey {

namespace {
std::string trimmed(std::string_view s) { return std::string(trimSpace(s)); }
std::string n(long long v) { return std::to_string(v); }
}  // namespace

std::string memberDocs(std::string_view callID) { return "memberDocs:" + trimmed(callID); }
// Limits and offsets that mean the same share a key: limit 0 and offset -5 end in ":50:0".
std::string myCalls(std::string_view attorneyID, std::string_view since, long long limit,
                    long long offset) {
  return std::string(kMyCalls) + std::string(attorneyID) + ":" + std::string(since) + ":" +
         n(limit <= 0 ? 50 : limit) + ":" + n(offset < 0 ? 0 : offset);
}
std::string cancelCalls(std::string_view attorneyID, std::string_view since, long long limit,
                        long long offset) {
  return std::string(kCancelCalls) + std::string(attorneyID) + ":" + std::string(since) + ":" +
         n(limit <= 0 ? 100 : limit) + ":" + n(offset < 0 ? 0 : offset);
}
std::string callbackHistory(std::string_view since, long long limit, long long offset) {
  return std::string(kCallbackHistory) + std::string(since) + ":" + n(limit) + ":" + n(offset);
}
std::string globalLog(std::string_view since, long long limit, long long offset) {
  return std::string(kGlobalLog) + std::string(since) + ":" + n(limit) + ":" + n(offset);
}
std::string attorneyName(std::string_view attorneyID) {
  return "attorneyName:" + trimmed(attorneyID);
}
std::string callContext(std::string_view callID) { return kCallContext + trimmed(callID); }
std::string callCase(std::string_view callID) { return "callCase:" + trimmed(callID); }
std::string caseDetails(std::string_view caseID) { return "caseDetails:" + trimmed(caseID); }
// Upper-casing lets "us" and "US" share one entry.
std::string incidentFields(std::string_view orgID, std::string_view countryCode) {
  return "incidentFields:" + trimmed(orgID) + ":" + toUpperASCII(countryCode);
}
std::string incidentFieldsForCall(std::string_view orgID, std::string_view countryCode) {
  return "incidentFields:call:v2:" + trimmed(orgID) + ":" + toUpperASCII(countryCode);
}
std::string incidentTypes(std::string_view countryCode) {
  return "incidentTypes:v1:" + (countryCode.empty() ? std::string("-") : std::string(countryCode));
}
std::string incidentTypesForCall(std::string_view countryCode) {
  return "incidentTypes:call:v2:" + toUpperASCII(countryCode);
}
std::string attorneyCountries(std::string_view attorneyID) {
  return "attorneyCountries:v1:" + std::string(attorneyID);
}
std::string caseForm(std::string_view caseID, std::string_view callID) {
  return kCaseForm + trimmed(caseID) + ":" + trimmed(callID);
}
// The closing colon keeps the prefix for case 7 from matching the forms of case 71.
std::string caseFormsOfCase(std::string_view caseID) { return kCaseForm + trimmed(caseID) + ":"; }

}  // namespace cachekey

}  // namespace qrv
