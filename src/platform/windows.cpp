// The Windows side of the platform functions. Not built on Linux.
#ifdef _WIN32
// windows.h first: the other Windows headers need its definitions.
#include <windows.h>

#include <shlobj.h>

#include <cstdio>
#include <cstdlib>

#include "app/strings.hpp"
#include "platform/platform.hpp"

namespace qrv::platform {

std::string name() { return "windows"; }

std::string getEnv(const char* name) {
  char* value = nullptr;
  std::size_t len = 0;
  if (_dupenv_s(&value, &len, name) != 0 || value == nullptr) return {};
  std::string out(value);
  std::free(value);
  return out;
}

bool setEnv(const std::string& name, const std::string& value) {
  return _putenv_s(name.c_str(), value.c_str()) == 0;
}

std::optional<std::filesystem::path> homeDir() {
  const std::string profile(trimSpace(getEnv("USERPROFILE")));
  if (!profile.empty()) return std::filesystem::path(profile);
  return std::nullopt;
}

std::optional<std::string> makePrivateDirs(const std::filesystem::path& dir) {
  // The per-user profile folders already carry the user's own access list.
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return "mkdir " + dir.string() + ": " + ec.message();
  return std::nullopt;
}

std::FILE* openPrivateAppend(const std::filesystem::path& file, std::string& errorText) {
  std::FILE* f = _wfsopen(file.c_str(), L"a", _SH_DENYNO);
  if (!f) errorText = "open " + file.string() + ": cannot open";
  return f;
}

}  // namespace qrv::platform
#endif
