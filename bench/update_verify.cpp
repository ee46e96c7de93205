// Verifies a downloaded update the way the program does before installing it: the manifest's
// signature with the given public key, then the file's SHA-256 and size against the manifest's
// entry for the platform. Run as a whole process beside `sha256sum` on the same file:
//   qrv_update_verify latest.json public.pem linux-amd64 FILE
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "areas/update_feed.hpp"
#include "areas/update_install.hpp"

namespace {
std::string readAll(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s MANIFEST PUBLIC_KEY_PEM PLATFORM FILE\n", argv[0]);
    return 2;
  }
  auto manifest = qrv::update::decodeManifest(readAll(argv[1]), readAll(argv[2]));
  if (!manifest) {
    std::fprintf(stderr, "%s\n", manifest.error().text.c_str());
    return 1;
  }
  const auto it = manifest.value().platforms.find(argv[3]);
  if (it == manifest.value().platforms.end()) {
    std::fprintf(stderr, "no %s entry\n", argv[3]);
    return 1;
  }
  std::error_code ec;
  const auto size = std::filesystem::file_size(argv[4], ec);
  auto sum = qrv::update::sha256File(argv[4]);
  if (ec || !sum || static_cast<std::int64_t>(size) != it->second.size ||
      !qrv::update::checksumMatches(it->second.sha256, sum.value())) {
    std::fprintf(stderr, "the file does not match the signed manifest\n");
    return 1;
  }
  std::printf("%s  %s verified\n", sum.value().c_str(), argv[4]);
  return 0;
}
