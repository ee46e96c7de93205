// Feeds arbitrary sealed text to the secret reader, and checks that what it seals it reads back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/secrets.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static qrv::platform::SecretBox box = [] {
    char dir[] = "/tmp/qrv-fuzz-XXXXXX";
    const char* made = ::mkdtemp(dir);
    if (!made) std::abort();
    return qrv::platform::SecretBox(std::string(made) + "/session.key", false);
  }();
  const std::string text(reinterpret_cast<const char*>(data), size);
  (void)box.unprotect(text);
  auto sealed = box.protect(text);
  if (!sealed) return 0;
  auto opened = box.unprotect(sealed.value());
  if (!opened || opened.value() != text) std::abort();
  return 0;
}
