#pragma once
// The front end's built files, embedded into the executable at build time.
#include <cstddef>
#include <string_view>

namespace qrv::shell {

struct Asset {
  std::string_view path;  // "/index.html", "/assets/index-abc.js"
  std::string_view mime;
  const unsigned char* data;
  std::size_t size;
  std::string_view bytes() const { return {reinterpret_cast<const char*>(data), size}; }
};

// The asset served at path ("/" is "/index.html"), or nullptr.
const Asset* findAsset(std::string_view path);
std::size_t assetCount();

}  // namespace qrv::shell
