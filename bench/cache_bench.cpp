// The memoising cache: a hit, and many concurrent misses of one key.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <thread>

#include "app/cache.hpp"

namespace qrv {
namespace {

using namespace std::chrono_literals;

void BM_CacheHit(benchmark::State& state) {
  MemoCache cache;
  auto loader = []() -> Result<std::string> { return std::string("context"); };
  (void)cachedCall<std::string>(&cache, "callCtx:abc", 300s, loader);
  for (auto _ : state) {
    auto r = cachedCall<std::string>(&cache, "callCtx:abc", 300s, loader);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_CacheHit);

// Twelve threads miss the same key at once; the counter shows how many loads ran.
void BM_TwelveConcurrentMisses(benchmark::State& state) {
  std::atomic<int> loads{0};
  for (auto _ : state) {
    MemoCache cache;
    auto loader = [&]() -> Result<int> {
      ++loads;
      std::this_thread::sleep_for(2ms);  // a loopback gateway's answer time
      return 1;
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < 12; ++i)
      threads.emplace_back([&] { (void)cachedCall<int>(&cache, "myCalls:a:s:50:0", 60s, loader); });
    for (auto& t : threads) t.join();
  }
  state.counters["loads_per_round"] = benchmark::Counter(static_cast<double>(loads.load()) /
                                                         static_cast<double>(state.iterations()));
}
BENCHMARK(BM_TwelveConcurrentMisses)->UseRealTime();

// 10,000 distinct keys (call-log pages keyed by a changing time), each with a small answer:
// the heap the cache holds afterwards, with its bound in force.
void BM_TenThousandDistinctKeys(benchmark::State& state) {
  for (auto _ : state) {
    const auto before = mallinfo2().uordblks;
    {
      MemoCache cache;
      for (int i = 0; i < 10000; ++i)
        (void)cachedCall<std::string>(
            &cache,
            cachekey::myCalls("de300000-0000-4000-8000-000000000001",
                              std::to_string(1765800000 + i), 50, 0),
            60s, []() -> Result<std::string> { return std::string(512, 'r'); });
      state.counters["entries_kept"] = static_cast<double>(cache.size());
      state.counters["heap_kib"] = static_cast<double>(mallinfo2().uordblks - before) / 1024.0;
    }
  }
}
BENCHMARK(BM_TenThousandDistinctKeys)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qrv
