/*
 * Turns the photo text sent by the page into image bytes with a media type, or an error.
 * readPhotoData strips a data URL's prefix, has decodeStdBase64 decode the rest, then checks
 * emptiness, size and type in that order. The type comes from the leading bytes, so the one a data
 * URL declares is ignored.
 */
#include "areas/profile_photo.hpp"

#include "app/encoding.hpp"
#include "app/strings.hpp"

namespace qrv {

namespace {

bool isBase64Char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

}  // namespace

Result<std::string> decodeStdBase64(std::string_view text) {
  std::string clean;
  clean.reserve(text.size());
  for (char c : text)
    if (c != '\r' && c != '\n') clean.push_back(c);
  auto illegal = [](std::size_t at) {
    return Error{"illegal base64 data at input byte " + std::to_string(at)};
  };
  // Padding may only close the last group of four, as one "=" or two.
  std::size_t padFrom = clean.size();
  // padFrom stays at the end until the first "=", after which any other character is illegal:
  // "QQ=A" fails at 3, while "Q===" passes this loop and is refused below at 1 for its three pads.
  // Positions count without the line breaks.
  for (std::size_t i = 0; i < clean.size(); ++i) {
    const char c = clean[i];
    if (c == '=') {
      if (padFrom == clean.size()) padFrom = i;
      continue;
    }
    if (!isBase64Char(c) || padFrom != clean.size()) return illegal(i);
  }
  // An incomplete last group is reported at its start: six characters give 4.
  if (clean.size() % 4 != 0) return illegal(clean.size() - clean.size() % 4);
  const std::size_t padding = clean.size() - padFrom;
  if (padding > 2) return illegal(padFrom);
  auto bytes = base64Decode(clean, false);
  if (!bytes) return illegal(0);
  return std::move(*bytes);
}

std::string_view imageTypeOf(std::string_view b) {
  if (b.starts_with("\x89PNG\r\n\x1a\n")) return "image/png";
  if (b.starts_with("\xff\xd8\xff")) return "image/jpeg";
  if (b.starts_with("GIF87a") || b.starts_with("GIF89a")) return "image/gif";
  // RIFF also holds other formats such as WAV, so bytes 8 to 11 decide; the length check makes
  // sure they exist.
  if (b.size() >= 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP") return "image/webp";
  return {};
}

Result<PhotoBytes> readPhotoData(std::string_view data) {
  // A "data:" prefix without a comma is left in place, to fail as the Base64 it is not.
  if (data.starts_with("data:")) {
    if (const auto comma = data.find(','); comma != std::string_view::npos)
      data.remove_prefix(comma + 1);
  }
  auto bytes = decodeStdBase64(trimSpace(data));
  if (!bytes) return Error{"invalid image data: " + bytes.error().text};
  if (bytes.value().empty()) return Error{"empty image"};
  if (bytes.value().size() > kMaxPhotoBytes) return Error{"The photo is larger than 5 MB."};
  const std::string_view type = imageTypeOf(bytes.value());
  if (type.empty()) return Error{"The photo must be a PNG, JPEG, GIF or WebP image."};
  return PhotoBytes{std::move(bytes.value()), std::string(type)};
}

}  // namespace qrv
