/*
 * Runs a fixed series of regular expression replacements over a copy of the text and trims the
 * result. The patterns are compiled once, on the first call.
 */
#include "app/scrub.hpp"

#include <re2/re2.h>

#include "app/strings.hpp"

namespace qrv {

std::string scrubCause(std::string_view text) {
  static const RE2 jwt(R"(eyJ[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]{8,})");
  static const RE2 bearer(R"((?i)\bbearer\s+[^\s"']+)");
  // An underscore is a word character, so \b doesn't let plain `token` match inside access_token;
  // the longer names are therefore listed themselves. A value ends at &, white space or a quote:
  // code=1234&x=1 becomes code=[redacted]&x=1.
  static const RE2 param(
      R"((?i)\b(token|access_token|refresh_token|password|secret|api_?key|code|pin|otp)=([^&\s"']+))");
  // Members of JSON with a secret's name, as sent or escaped inside another JSON string.
  static const std::string names =
      "(?i:password|newPassword|currentPassword|token|accessToken|refreshToken|access_token|"
      "refresh_token|code|otp)";
  // Accepts a quoted value, with escaped quotes inside it, or a whole number. "otp": 123456
  // becomes "otp": "[redacted]".
  static const RE2 member(R"((")" + names + R"("\s*:\s*)(?:"(?:[^"\\]|\\.)*"|-?[0-9]+))");
  // Matches the same names where each quote is preceded by a backslash, and stops at the next such
  // quote.
  static const RE2 escapedMember(R"((\\")" + names + R"(\\"\s*:\s*)\\".*?\\")");
  std::string out(text);
  RE2::GlobalReplace(&out, member, R"(\1"[redacted]")");
  RE2::GlobalReplace(&out, escapedMember, R"(\1\\"[redacted]\\")");
  // Runs before the bearer and param patterns, which can then still replace the "[jwt]" mark:
  // token=[jwt] ends as token=[redacted].
  RE2::GlobalReplace(&out, jwt, "[jwt]");
  RE2::GlobalReplace(&out, bearer, "Bearer [redacted]");
  RE2::GlobalReplace(&out, param, "\\1=[redacted]");
  return std::string(trimSpace(out));
}

}  // namespace qrv
