// Feeds arbitrary bytes to the update manifest's reader, with the key of the fixture that the
// release tooling signed: it must never crash, and it reads nothing of a manifest whose
// signature does not verify, so nothing unsigned ever passes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "areas/update_feed.hpp"

namespace {
constexpr std::string_view kFixtureKey =
    "-----BEGIN PUBLIC KEY-----\n"
    "MCowBQYDK2VwAyEAlwr08z/bRXAHmWqBHKQdFObIwiz3ydi4/ixWARWKTXI=\n"
    "-----END PUBLIC KEY-----\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)qrv::update::canonicalSignedBytes(text);
  auto manifest = qrv::update::decodeManifest(text, kFixtureKey);
  if (manifest) {
    qrv::update::BuildFacts build{"1.0.0", "prod", "linux-amd64", "https://feed.example"};
    (void)qrv::update::statusFromManifest(build, manifest.value());
  }
  (void)qrv::update::parseSemver(text);
  (void)qrv::update::urlBaseName(text);
  (void)qrv::update::assetURLAllowed(text, true);
  return 0;
}
