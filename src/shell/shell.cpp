#include "shell/shell.hpp"

#include "app/strings.hpp"

namespace qrv::shell {

std::optional<std::string> externalURLProblem(const std::string& url) {
  std::string_view rest;
  if (startsWithNoCase(url, "https://"))
    rest = std::string_view(url).substr(8);
  else if (startsWithNoCase(url, "http://"))
    rest = std::string_view(url).substr(7);
  else
    return "only http and https links can be opened";
  for (char c : url)
    if (static_cast<unsigned char>(c) < 0x20 || c == ' ') return "the link is not valid";
  if (rest.empty() || rest.front() == '/') return "the link is not valid";
  return std::nullopt;
}

}  // namespace qrv::shell
