/*
 * Checks the cache's promises through cachedCall, which answers from a stored entry or a load
 * already under way and otherwise runs the loader it was given. Time-dependent tests move the
 * clock by hand, so expiry and sweeping need no waiting. The threaded ones hold a loader open with
 * latches or a flag while other callers or an invalidation arrive. Tests that use a cache build
 * their own, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <thread>

#include "app/cache.hpp"

namespace qrv {
namespace {

using namespace std::chrono_literals;

// A clock the test moves by hand.
struct ManualClock {
  MemoCache::Clock::time_point now{};
  // The function keeps a pointer to this object, so the clock must stay in place and outlive the
  // cache. The tests declare it before the cache for that reason.
  MemoCache::Now fn() {
    return [this] { return now; };
  }
};

TEST(MemoCache, ConcurrentIdenticalLoadsShareOneRequestAndItsError) {
  MemoCache cache;
  for (const bool fail : {false, true}) {
    std::atomic<int> loads{0};
    std::latch started(1);
    std::atomic<bool> release{false};
    auto loader = [&]() -> Result<std::string> {
      ++loads;
      started.count_down();
      while (!release) std::this_thread::sleep_for(1ms);
      if (fail) return Error{"gateway down"};
      return std::string("context");
    };
    // The cache outlives both passes, and the first leaves "context" stored for 300 s. With one
    // shared key the failing loader would never run.
    const std::string key = fail ? "callCtx:B" : "callCtx:A";
    std::vector<Result<std::shared_ptr<const std::string>>> results;
    std::mutex mu;
    std::vector<std::thread> threads;
    for (int i = 0; i < 12; ++i)
      threads.emplace_back([&] {
        auto r = cachedCall<std::string>(&cache, key, 300s, loader);
        // The lock is taken after the call returns. Held around it, the lock would make the
        // threads queue up and nothing would be shared.
        std::lock_guard lock(mu);
        results.push_back(r);
      });
    started.wait();
    std::this_thread::sleep_for(20ms);  // let the others join the load under way
    release = true;
    for (auto& t : threads) t.join();
    EXPECT_EQ(loads.load(), 1);
    for (const auto& r : results) {
      ASSERT_EQ(r.ok(), !fail);
      if (fail)
        EXPECT_EQ(r.error().text, "gateway down");
      else
        EXPECT_EQ(r.value().get(), results.front().value().get());  // shared, not copied
    }
    if (fail) {  // errors are not kept: the next read loads again
      // The release flag is still true here, so this load returns without waiting.
      auto again = cachedCall<std::string>(&cache, key, 300s, loader);
      EXPECT_EQ(loads.load(), 2);
    }
  }
}

TEST(MemoCache, ExpiryAtAndAfterTheTimeToLive) {
  ManualClock clock;
  MemoCache cache(clock.fn());
  int loads = 0;
  // The value is the number of the load that made it: 1 means the stored entry answered, 2 means a
  // fresh load.
  auto loader = [&]() -> Result<int> { return ++loads; };
  EXPECT_EQ(*cachedCall<int>(&cache, "k", 60s, loader).value(), 1);
  clock.now += 60s;  // at the expiry instant the entry still counts
  EXPECT_EQ(*cachedCall<int>(&cache, "k", 60s, loader).value(), 1);
  clock.now += 1s;
  EXPECT_FALSE(cache.get("k"));
  EXPECT_EQ(cache.size(), 0u);  // the dead entry is gone
  EXPECT_EQ(*cachedCall<int>(&cache, "k", 60s, loader).value(), 2);
}

TEST(MemoCache, PrefixInvalidation) {
  MemoCache cache;
  for (const auto& k :
       {cachekey::myCalls("a1", "2026-01-01", 0, -1), cachekey::myCalls("a2", "x", 10, 5),
        cachekey::callContext(" c1 "), cachekey::callContext("c2"), std::string("other")})
    cache.set(k, 1, 60s);
  // The key builder turned limit 0 into 50 and offset -1 into 0, hence the ending "50:0".
  EXPECT_TRUE(cache.get("myCalls:a1:2026-01-01:50:0"));
  cache.invalidate(cachekey::kMyCalls);
  cache.invalidate(cachekey::callContext("c1"));
  EXPECT_FALSE(cache.get("myCalls:a2:x:10:5"));
  EXPECT_FALSE(cache.get("callCtx:c1"));
  EXPECT_TRUE(cache.get("callCtx:c2"));
  EXPECT_TRUE(cache.get("other"));
}

TEST(MemoCache, LoadsAcrossInvalidation) {
  MemoCache cache;
  for (const std::string prefix : {"callCtx:", ""}) {
    std::latch inLoader(1), invalidated(1);
    std::thread t([&] {
      (void)cachedCall<int>(&cache, "callCtx:1", 300s, [&]() -> Result<int> {
        inLoader.count_down();
        invalidated.wait();
        return 7;
      });
    });
    inLoader.wait();
    // The two latches place this call strictly between the loader's start and its return.
    cache.invalidate(prefix);
    invalidated.count_down();
    t.join();
    // A prefix invalidation lets the older answer in; a full clear (sign-out) does not.
    EXPECT_EQ(cache.get("callCtx:1").has_value(), !prefix.empty()) << '"' << prefix << '"';
    // The first pass leaves 7 in the cache. Without this clear the second pass would hit it, its
    // loader would never start, and inLoader.wait() would hang.
    cache.invalidate("");
  }
}

TEST(MemoCache, AfterAFullClearNewCallersStartTheirOwnLoad) {
  MemoCache cache;
  std::latch firstInLoader(1), release(1);
  std::thread first([&] {
    (void)cachedCall<std::string>(&cache, "attorneyName:1", 300s, [&]() -> Result<std::string> {
      firstInLoader.count_down();
      release.wait();
      return std::string("first user's answer");
    });
  });
  firstInLoader.wait();
  cache.invalidate("");  // sign-out, or another user signs in
  // Run apart, so that a caller wrongly joined to the first load fails the test, not hangs it.
  auto second = std::async(std::launch::async, [&] {
    return cachedCall<std::string>(&cache, "attorneyName:1", 300s,
                                   []() -> Result<std::string> { return std::string("second"); });
  });
  const bool ownLoad = second.wait_for(5s) == std::future_status::ready;
  // Both threads must be freed before the assertion can leave the test: a joinable std::thread
  // ends the program when destroyed, and the future from std::async blocks until its task is done.
  release.count_down();
  first.join();
  ASSERT_TRUE(ownLoad) << "the caller after the clear waited on the first user's load";
  auto answer = second.get();
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(*answer.value(), "second");
  // The first load finished after the second caller's, yet must not have overwritten its entry.
  // The cache holds a shared pointer to const inside a std::any, so the cast has to name exactly
  // that type.
  EXPECT_EQ(*std::any_cast<std::shared_ptr<const std::string>>(*cache.get("attorneyName:1")),
            "second");
}

TEST(MemoCache, StoreIsBoundedAndSweptOfExpiredEntries) {
  ManualClock clock;
  MemoCache cache(clock.fn(), 3);
  for (const char* k : {"a", "b", "c"}) cache.set(k, 1, 300s);
  EXPECT_TRUE(cache.get("a"));  // "a" is now the most recently used
  cache.set("d", 1, 300s);
  EXPECT_EQ(cache.size(), 3u);
  EXPECT_FALSE(cache.get("b"));  // the least recently used left
  EXPECT_TRUE(cache.get("a"));

  // Keys that are never read again (a log page keyed by a time) leave once expired.
  MemoCache sweeping(clock.fn());
  for (int i = 0; i < 100; ++i) sweeping.set("myCalls:" + std::to_string(i), 1, 60s);
  // Moves past both the sweep interval and the 60 s life, so the next write finds the sweep due
  // and all hundred entries dead.
  clock.now += MemoCache::kSweepEvery + 60s;
  sweeping.set("fresh", 1, 60s);
  EXPECT_EQ(sweeping.size(), 1u);
}

TEST(MemoCache, WithoutACacheEveryReadLoads) {
  int loads = 0;
  for (int i = 0; i < 3; ++i)
    (void)cachedCall<int>(nullptr, "k", 60s, [&]() -> Result<int> { return ++loads; });
  EXPECT_EQ(loads, 3);
}

TEST(MemoCache, KeysOfEveryFamily) {
  // A limit of 0 becomes 100 here and a negative offset 0, while the callback key below keeps both
  // numbers as given.
  EXPECT_EQ(cachekey::cancelCalls("a", "s", 0, -3), "cancelCalls:a:s:100:0");
  EXPECT_EQ(cachekey::callbackHistory("s", 0, -1), "callbackHistory:s:0:-1");
  EXPECT_EQ(cachekey::incidentTypes(""), "incidentTypes:v1:-");
  EXPECT_EQ(cachekey::incidentTypesForCall("us"), "incidentTypes:call:v2:US");
  EXPECT_EQ(cachekey::incidentFields(" o ", "de"), "incidentFields:o:DE");
  // An empty call id leaves the trailing colon, which makes this key equal to the prefix that
  // drops every form of the case.
  EXPECT_EQ(cachekey::caseForm(" k ", ""), "caseForm:k:");
  EXPECT_EQ(cachekey::caseFormsOfCase("k"), "caseForm:k:");
}

}  // namespace
}  // namespace qrv
