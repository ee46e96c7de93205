// One authenticated GraphQL call to a loopback gateway, end to end through the transport.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "app/app.hpp"
#include "app/log.hpp"
#include "support/fake_gateway.hpp"

namespace qrv {
namespace {

// An app signed in against gw, or against QRV_BENCH_GATEWAY_URL when that names another
// loopback server (for side-by-side runs).
std::unique_ptr<App> signedInApp(test::FakeGateway& gw) {
  const char* other = std::getenv("QRV_BENCH_GATEWAY_URL");
  const std::string url = other && *other ? other : gw.url();
  auto app = App::NewApp();
  app->SetTokens("eyJhbGciOiJub25lIn0.eyJzdWIiOiJ1In0.sig", "r");
  (void)app->SetSession("eyJhbGciOiJub25lIn0.eyJzdWIiOiJ1In0.sig", "a", url);
  return app;
}

void BM_GraphQLCallLoopback(benchmark::State& state) {
  log::processLogger().setConsole(nullptr);
  test::FakeGateway gw;
  gw.on("mySessionStatus", [](const test::json&, const test::FakeRequest&) {
    return test::FakeReply::json(
        test::gqlData({{"mySessionStatus", {{"status", "active"}, {"reason", nullptr}}}}));
  });
  auto app = signedInApp(gw);
  for (auto _ : state) {
    auto r = app->MySessionStatus();
    if (!r) state.SkipWithError(r.error().text.c_str());
  }
}
BENCHMARK(BM_GraphQLCallLoopback)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A write (a mutation) through the same transport: sent on a reused connection, never resent.
void BM_GraphQLWriteLoopback(benchmark::State& state) {
  log::processLogger().setConsole(nullptr);
  test::FakeGateway gw(test::FakeServer::Connections::KeepAlive);
  gw.on("touch", [](const test::json&, const test::FakeRequest&) {
    return test::FakeReply::json(test::gqlData({{"touch", true}}));
  });
  auto app = signedInApp(gw);
  for (auto _ : state) {
    auto r = app->gqlAs("", "mutation { touch }", nullptr, false);
    if (!r) state.SkipWithError(r.error().text.c_str());
  }
}
BENCHMARK(BM_GraphQLWriteLoopback)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qrv
