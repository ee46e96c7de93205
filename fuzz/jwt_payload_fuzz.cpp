// Feeds arbitrary tokens to the claim readers.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/app.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The explicit length keeps NUL bytes inside the input, so the claim readers get exactly the
  // fuzzer's bytes as one token.
  const std::string token(reinterpret_cast<const char*>(data), size);
  (void)qrv::jwtSubject(token);
  (void)qrv::decodeJWTPayload(token);
  (void)qrv::hasAllowedRole({token});
  return 0;
}
