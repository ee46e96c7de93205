/*
 * Chooses the folders for logs and temporary files from the environment, without creating them.
 * logDir takes the first base that is set and ends at tempDir, which has its own fallback, so
 * callers get a path in every case.
 */
#include <filesystem>

#include "app/strings.hpp"
#include "platform/platform.hpp"

namespace qrv::platform {

namespace {
constexpr const char* kProductFolder = "Quorvel Attorney";
}

std::filesystem::path logDir() {
  // Checked on every platform, ahead of the platform's own default.
  const std::string local(trimSpace(getEnv("LOCALAPPDATA")));
  if (!local.empty()) return std::filesystem::path(local) / kProductFolder / "logs";
#ifdef _WIN32
  if (auto home = homeDir()) return *home / "AppData" / "Local" / kProductFolder / "logs";
#else
  const std::string state(trimSpace(getEnv("XDG_STATE_HOME")));
  if (!state.empty()) return std::filesystem::path(state) / kProductFolder / "logs";
  if (auto home = homeDir()) return *home / ".local" / "state" / kProductFolder / "logs";
#endif
  return tempDir() / kProductFolder / "logs";
}

std::filesystem::path tempDir() {
  std::error_code ec;
  auto dir = std::filesystem::temp_directory_path(ec);
  // The error_code form does not throw; on failure the path is the working directory.
  return ec ? std::filesystem::path(".") : dir;
}

}  // namespace qrv::platform
