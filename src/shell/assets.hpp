#pragma once
// The front end's built files, embedded into the executable at build time.
#include <cstddef>
#include <string_view>

namespace qrv::shell {

struct Asset {
  std::string_view path;  // "/index.html", "/assets/index-abc.js"
  std::string_view mime;
  std::string_view plain;
  // The same bytes compressed once at build time; empty when not stored (small or binary).
  std::string_view gzip;
  std::string_view brotli;
  std::string_view bytes() const { return plain; }
};

// The asset served at path ("/" is "/index.html"), or nullptr.
const Asset* findAsset(std::string_view path);
std::size_t assetCount();

}  // namespace qrv::shell
