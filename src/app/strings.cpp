/*
 * Locale-free text helpers that trim, change case, cut at UTF-8 boundaries, escape control
 * characters and format printf-style. Nothing is kept between calls, so there is no order to
 * observe. Trimming and cutting return views into the caller's bytes, which must outlive the
 * result; the other text results are new strings. The escaper formats its numeric escapes with
 * strprintf, which leaves measuring and writing to vstrprintf.
 */
#include "app/strings.hpp"

#include <cstdio>
#include <vector>

namespace qrv {

namespace {
// Besides the space, the range covers bytes 9 to 13: tab, line feed, vertical tab, form feed and
// carriage return.
bool isSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
}  // namespace

std::string_view trimSpace(std::string_view s) {
  while (!s.empty() && isSpace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && isSpace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::string toUpperASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string toLowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() &&
         toLowerASCII(s.substr(0, prefix.size())) == toLowerASCII(prefix);
}

std::string_view cutUTF8(std::string_view s, std::size_t maxBytes) {
  if (s.size() <= maxBytes) return s;
  // s[end] is the first byte left out. For "aé" (61 C3 A9) and maxBytes 2, s[2] is A9, so end
  // drops to 1 and "a" remains.
  std::size_t end = maxBytes;
  // Step back over continuation bytes (10xxxxxx) to the start of the split character.
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
}

std::string escapeControls(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      default:
        break;
    }
    if (c < 0x20 || c == 0x7F) {
      out += strprintf("\\x%02x", c);
      continue;
    }
    // C1 controls (U+0080..U+009F) are C2 80..C2 9F in UTF-8.
    if (c == 0xC2 && i + 1 < s.size()) {
      const auto n = static_cast<unsigned char>(s[i + 1]);
      if (n >= 0x80 && n <= 0x9F) {
        out += strprintf("\\u%04x", n);
        ++i;
        continue;
      }
    }
    // U+2028 LINE SEPARATOR and U+2029 PARAGRAPH SEPARATOR: E2 80 A8 / E2 80 A9.
    if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80) {
      const auto n = static_cast<unsigned char>(s[i + 2]);
      if (n == 0xA8 || n == 0xA9) {
        out += n == 0xA8 ? "\\u2028" : "\\u2029";
        i += 2;
        continue;
      }
    }
    out += static_cast<char>(c);
  }
  return out;
}

std::string vstrprintf(const char* fmt, va_list args) {
  // Measuring uses up a va_list, so it runs on a copy and args stays fresh for the real write.
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  if (n <= 0) return {};
  // One byte more than the text, for the terminator vsnprintf writes.
  std::vector<char> buf(static_cast<std::size_t>(n) + 1);
  std::vsnprintf(buf.data(), buf.size(), fmt, args);
  return std::string(buf.data(), static_cast<std::size_t>(n));
}

std::string strprintf(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string out = vstrprintf(fmt, args);
  va_end(args);
  return out;
}

}  // namespace qrv
