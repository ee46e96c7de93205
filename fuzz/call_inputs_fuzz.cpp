// Feeds arbitrary JSON to the readers of the records the page sends: an incident form, a case
// report, a voice credentials request and a profile form.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/json_parse.hpp"
#include "bind/inputs.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parsed = qrv::parseJSON(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed) return 0;
  const auto& j = parsed.value();
  (void)qrv::bind::readFormInput(j);
  (void)qrv::bind::readReportInput(j);
  (void)qrv::bind::readCredentialsRequest(j);
  (void)qrv::bind::readStrings(j);
  (void)qrv::bind::readProfileUpdate(j);
  return 0;
}
