/*
 * Draws random bytes from OpenSSL and converts bytes to and from base64 text, reporting failure as
 * nullopt instead of throwing. The functions share no state and can be called in any order.
 */
#include "app/encoding.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>

namespace qrv {

std::optional<std::string> randomBytes(std::size_t n) {
  std::string out(n, '\0');
  // Only a return of 1 means the buffer was filled; otherwise it must not be used as randomness.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1)
    return std::nullopt;
  return out;
}

std::string base64urlEncode(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                       static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
    out += kAlphabet[v & 63];
  }
  // One leftover byte gives two characters: "M" is 0x4D, so v is 0x4D0000, the indexes are 19 and
  // 16, and the result is "TQ".
  if (i + 1 == bytes.size()) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
  } else if (i + 2 == bytes.size()) {
    const unsigned v =
        static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
  }
  return out;
}

std::optional<std::string> base64Decode(std::string_view in, bool url) {
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  std::size_t padding = 0;
  for (char c : in) {
    int v;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      v = c - '0' + 52;
    else if (c == (url ? '-' : '+'))
      v = 62;
    else if (c == (url ? '_' : '/'))
      v = 63;
    else if (c == '=' && !url) {
      ++padding;
      continue;
    } else
      return std::nullopt;
    if (padding) return std::nullopt;  // data after padding
    // Old bits may run off the top of the buffer; only the lowest `bits` of them, at most 6
    // between characters, are still needed.
    buffer = (buffer << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  // A lone last character carries six bits, too few for a byte.
  if (url && in.size() % 4 == 1) return std::nullopt;
  if (!url && (in.size() % 4 != 0 || padding > 2)) return std::nullopt;
  return out;
}

bool constantTimeEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // CRYPTO_memcmp reads a.size() bytes from both, so the sizes must already match.
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace qrv
