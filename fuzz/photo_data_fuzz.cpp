// Feeds arbitrary text to the reader of a profile photo sent by the page (Base64, optionally a
// data URL): whatever it accepts must be a non-empty image of an allowed kind within the limit.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "areas/profile_photo.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)qrv::decodeStdBase64(text);
  auto photo = qrv::readPhotoData(text);
  if (photo) {
    const auto& p = photo.value();
    if (p.bytes.empty() || p.bytes.size() > qrv::kMaxPhotoBytes || p.mediaType.empty() ||
        qrv::imageTypeOf(p.bytes) != p.mediaType)
      __builtin_trap();
  }
  return 0;
}
