// Feeds arbitrary text to the .env reader: no crash, and every name it yields is well formed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/config.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::optional<std::string> failure;
  for (const auto& a : qrv::config::parseDotEnv(text, failure)) {
    if (a.name.empty()) std::abort();
    for (const char c : a.name)
      if (c == '=' || c == ' ' || c == '\n' || c == '\0') std::abort();
  }
  return 0;
}
