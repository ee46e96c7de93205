#pragma once
// A profile photo as the page sends it (Base64 text, optionally a whole data URL), read into image
// bytes that are checked before anything leaves the machine.
#include <cstddef>
#include <string>
#include <string_view>

#include "app/result.hpp"

namespace qrv {

// The photo storage refuses anything larger; refusing it here saves sending it.
inline constexpr std::size_t kMaxPhotoBytes = 5 * 1024 * 1024;

struct PhotoBytes {
  std::string bytes;
  std::string mediaType;  // what the bytes are, from their first bytes: "image/png", ...
};

// Standard Base64 with padding; line breaks inside are ignored. The failure's text names the first
// byte that does not fit, as "illegal base64 data at input byte N".
Result<std::string> decodeStdBase64(std::string_view text);
// The media type of PNG, JPEG, GIF and WebP bytes, or "" for anything else.
std::string_view imageTypeOf(std::string_view bytes);
// The photo's bytes: a leading "data:...," is dropped, the rest trimmed and decoded; the bytes must
// be a non-empty PNG, JPEG, GIF or WebP image of at most kMaxPhotoBytes.
Result<PhotoBytes> readPhotoData(std::string_view data);

}  // namespace qrv
