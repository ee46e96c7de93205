// Feeds arbitrary argument bodies to the method table, as the bridge and the window pass them
// on: the JSON reader, the argument decoders and the methods that need no network.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/app.hpp"
#include "app/log.hpp"
#include "bind/methods.hpp"

namespace {
// Methods whose whole path stays in the process, so every input is decoded and judged.
constexpr const char* kMethods[] = {"Platform",        "GetAppVersion", "SetCallActive",
                                    "LogClientEvent",  "SetGatewayURL", "RawErrorForReference",
                                    "SetTokens",       "SetSession",    "CallsStatus",
                                    "MySessionStatus", "NoSuchMethod"};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto app = [] {
    qrv::log::processLogger().setConsole(nullptr);
    return qrv::App::NewApp();
  }();
  static const qrv::bind::MethodTable table(*app);
  if (size < 1) return 0;
  const char* method = kMethods[data[0] % std::size(kMethods)];
  const std::string args(reinterpret_cast<const char*>(data) + 1, size - 1);
  (void)table.call(method, args);
  // Leave no session behind for the next input.
  app->SetTokens("", "");
  (void)app->SetGatewayURL("");
  return 0;
}
