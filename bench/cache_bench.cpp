// The memoising cache: a hit, and many concurrent misses of one key.
#include <benchmark/benchmark.h>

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
  state.counters["loads_per_round"] =
      benchmark::Counter(static_cast<double>(loads.load()) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_TwelveConcurrentMisses)->UseRealTime();

}  // namespace
}  // namespace qrv
