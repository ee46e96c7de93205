// The gateway-URL rule against libcurl's own reading of the same text: whatever the rule lets
// through is, as libcurl will connect, either https or plain http to this machine.
#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/config.hpp"

namespace {

std::string part(CURLU* u, CURLUPart which) {
  char* text = nullptr;
  if (curl_url_get(u, which, &text, 0) != CURLUE_OK || !text) return {};
  std::string out(text);
  curl_free(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool loopback(const std::string& host) {
  if (host == "localhost" || host == "[::1]") return true;
  unsigned a = 0, b = 0, c = 0, d = 0;
  char tail = 0;
  return std::sscanf(host.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) == 4 && a == 127 &&
         b < 256 && c < 256 && d < 256;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string url(reinterpret_cast<const char*>(data), size);
  if (qrv::config::gatewayURLProblem(url)) return 0;         // refused: nothing to check
  if (std::strlen(url.c_str()) != url.size()) std::abort();  // an embedded NUL got through
  for (const unsigned char c : url)
    if (c < 0x20 || c == 0x7F) std::abort();
  CURLU* u = curl_url();
  // As the HTTP client hands it over: CURLOPT_URL parses with these same defaults.
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) std::abort();
  const std::string scheme = part(u, CURLUPART_SCHEME);
  const std::string host = part(u, CURLUPART_HOST);
  curl_url_cleanup(u);
  if (scheme != "https" && !(scheme == "http" && loopback(host))) std::abort();
  return 0;
}
