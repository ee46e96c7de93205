#pragma once
// Random bytes and the text encodings built on them.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qrv {

// Bytes from the operating system's cryptographic source; nullopt when it fails.
std::optional<std::string> randomBytes(std::size_t n);
// Base64url without padding.
std::string base64urlEncode(std::string_view bytes);
// Base64url without padding (url) or standard base64 with padding; nullopt when malformed.
std::optional<std::string> base64Decode(std::string_view in, bool url);
// Equality that takes the same time wherever the texts differ.
bool constantTimeEquals(std::string_view a, std::string_view b);

}  // namespace qrv
