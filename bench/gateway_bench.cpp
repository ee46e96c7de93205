// One authenticated GraphQL call to a loopback gateway, end to end through the transport.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "app/app.hpp"
#include "app/log.hpp"
#include "support/fake_gateway.hpp"

namespace qrv {
namespace {

void BM_GraphQLCallLoopback(benchmark::State& state) {
  log::processLogger().setConsole(nullptr);
  test::FakeGateway gw;
  gw.on("mySessionStatus", [](const test::json&, const test::FakeRequest&) {
    return test::FakeReply::json(test::gqlData({{"mySessionStatus", {{"status", "active"}, {"reason", nullptr}}}}));
  });
  // QRV_BENCH_GATEWAY_URL points the call at another loopback server (for side-by-side runs).
  const char* other = std::getenv("QRV_BENCH_GATEWAY_URL");
  const std::string url = other && *other ? other : gw.url();
  auto app = App::NewApp();
  app->SetTokens("eyJhbGciOiJub25lIn0.eyJzdWIiOiJ1In0.sig", "r");
  (void)app->SetSession("eyJhbGciOiJub25lIn0.eyJzdWIiOiJ1In0.sig", "a", url);
  for (auto _ : state) {
    auto r = app->MySessionStatus();
    if (!r) state.SkipWithError(r.error().text.c_str());
  }
}
BENCHMARK(BM_GraphQLCallLoopback)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qrv
