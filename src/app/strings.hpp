#pragma once
// Small text routines shared by the back end.
#include <cstdarg>
#include <string>
#include <string_view>

namespace qrv {

std::string_view trimSpace(std::string_view s);
std::string toUpperASCII(std::string_view s);
std::string toLowerASCII(std::string_view s);
bool startsWithNoCase(std::string_view s, std::string_view prefix);
// The longest prefix of s of at most maxBytes that does not split a UTF-8 character.
std::string_view cutUTF8(std::string_view s, std::size_t maxBytes);
// Control characters (C0, DEL, C1, U+2028, U+2029) written as visible escapes, so
// that text from outside can never start a new log line.
std::string escapeControls(std::string_view s);
// printf into a std::string.
std::string strprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string vstrprintf(const char* fmt, va_list args);

}  // namespace qrv
