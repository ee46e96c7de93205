// The Linux side of the platform functions.
#ifndef _WIN32
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/strings.hpp"
#include "platform/platform.hpp"

namespace qrv::platform {

std::string name() { return "linux"; }

std::string getEnv(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

bool setEnv(const std::string& name, const std::string& value) {
  return ::setenv(name.c_str(), value.c_str(), 1) == 0;
}

std::optional<std::filesystem::path> homeDir() {
  const std::string home(trimSpace(getEnv("HOME")));
  if (!home.empty()) return std::filesystem::path(home);
  if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir && *pw->pw_dir)
    return std::filesystem::path(pw->pw_dir);
  return std::nullopt;
}

std::optional<std::string> makePrivateDirs(const std::filesystem::path& dir) {
  std::filesystem::path sofar;
  for (const auto& part : dir) {
    sofar /= part;
    if (::mkdir(sofar.c_str(), 0700) != 0 && errno != EEXIST)
      return "mkdir " + sofar.string() + ": " + std::strerror(errno);
  }
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return "mkdir " + dir.string() + ": not a directory";
  // A folder made earlier with wider rights is narrowed on every use.
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
    return "chmod " + dir.string() + ": " + std::strerror(errno);
  return std::nullopt;
}

std::FILE* openPrivateAppend(const std::filesystem::path& file, std::string& errorText) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    errorText = "open " + file.string() + ": " + std::strerror(errno);
    return nullptr;
  }
  ::fchmod(fd, 0600);  // an older file may have been created with wider rights
  std::FILE* f = ::fdopen(fd, "a");
  if (!f) {
    errorText = "open " + file.string() + ": " + std::strerror(errno);
    ::close(fd);
  }
  return f;
}

}  // namespace qrv::platform
#endif
