// Feeds arbitrary bytes to the GraphQL answer reader and the error decision.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/app.hpp"
#include "app/log.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool steady = [] {
    qrv::log::processLogger().setConsole(nullptr);
    // Fill the store of recent raw texts to its bound first: from then on each failure's entry
    // replaces an older one, so no input looks like a leak and libFuzzer never stops to check.
    for (int i = 0; i < 256; ++i) qrv::rememberRaw("QRV-FILL" + std::to_string(i), "steady");
    return true;
  }();
  (void)steady;
  if (size < 2) return 0;
  const int status = 200 + (data[0] % 4) * 100 + (data[0] & 1);  // 200..501
  const bool read = data[1] & 1;
  const std::string body(reinterpret_cast<const char*>(data) + 2, size - 2);
  auto answer = qrv::parseGraphQLAnswer(status, "200 OK", body, "the call queue", read);
  if (answer) {
    (void)qrv::isAuthError(status, &answer.value());
    (void)qrv::judgeGraphQLAnswer(answer.value(), status, "200 OK", "", read, data[1] & 2,
                                  data[1] & 4);
  }
  // The decision over the raw text itself, as message and as code.
  const std::string_view text(body);
  const auto half = text.size() / 2;
  (void)qrv::gatewayErrorWithCode(text.substr(0, half), text.substr(half), "x", read);
  (void)qrv::asSentence(text);
  return 0;
}
