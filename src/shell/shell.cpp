/*
 * Vets links and rewrites file filters before a shell passes them to the desktop. Both functions
 * work on their argument alone and keep no state.
 */
#include "shell/shell.hpp"

#include "app/strings.hpp"

#include <cctype>

namespace qrv::shell {

std::optional<std::string> externalURLProblem(const std::string& url) {
  std::string_view rest;
  if (startsWithNoCase(url, "https://"))
    rest = std::string_view(url).substr(8);
  else if (startsWithNoCase(url, "http://"))
    rest = std::string_view(url).substr(7);
  else
    return "only http and https links can be opened";
  // The cast matters where char is signed: UTF-8 bytes from 0x80 up would count as negative and be
  // refused as control characters.
  for (char c : url)
    if (static_cast<unsigned char>(c) < 0x20 || c == ' ') return "the link is not valid";
  if (rest.empty() || rest.front() == '/') return "the link is not valid";
  return std::nullopt;
}

std::vector<std::string> dialogPatterns(const std::string& pattern) {
  std::vector<std::string> out;
  std::string_view rest = pattern;
  while (!rest.empty()) {
    const auto semi = rest.find(';');
    const std::string_view one = trimSpace(rest.substr(0, semi));
    rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
    // Skips blanks, as in "*.png;;*.jpg" or after a final semicolon.
    if (one.empty()) continue;
    if (one == "*.*" || one == "*") {
      out.push_back("*");
      continue;
    }
    std::string glob;
    for (const char c : one) {
      const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      // Characters without case are copied: "*.mp3" becomes "*.[mM][pP]3".
      if (lower == upper)
        glob += c;
      else
        glob += std::string("[") + lower + upper + "]";
    }
    out.push_back(std::move(glob));
  }
  return out;
}

}  // namespace qrv::shell
