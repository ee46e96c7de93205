// The scrubber and the log's escaping: no crash, no control character survives escaping, and
// a whole JSON web token never survives scrubbing.
#include <re2/re2.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/log.hpp"
#include "app/scrub.hpp"
#include "app/strings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const RE2 jwt(R"(eyJ[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]{8,})");
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string scrubbed = qrv::scrubCause(text);
  if (RE2::PartialMatch(scrubbed, jwt)) std::abort();
  const std::string escaped = qrv::escapeControls(text);
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    const auto c = static_cast<unsigned char>(escaped[i]);
    if (c < 0x20 || c == 0x7F) std::abort();
    if (c == 0xC2 && i + 1 < escaped.size() &&
        (static_cast<unsigned char>(escaped[i + 1]) & 0xE0) == 0x80)
      std::abort();  // a C1 control
    if (c == 0xE2 && escaped.compare(i, 3, "\xE2\x80\xA8") == 0) std::abort();
    if (c == 0xE2 && escaped.compare(i, 3, "\xE2\x80\xA9") == 0) std::abort();
  }
  const std::string line = qrv::log::clientEventMessage("INFO", text, text);
  if (line.find('\n') != std::string::npos) std::abort();
  return 0;
}
