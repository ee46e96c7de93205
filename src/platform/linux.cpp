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
#include <system_error>
#include <vector>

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

namespace {

std::string errnoText() { return std::generic_category().message(errno); }

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::optional<std::string> replaceFileWhole(const std::filesystem::path& target,
                                            std::string_view bytes) {
  const std::filesystem::path folder =
      target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  // A short hidden name beside the target: the rename then stays within one file system, and a
  // target name near the length limit still leaves room for it.
  const std::string pattern = (folder / ".quorvel-save-XXXXXX").string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return "cannot create a file in " + folder.string() + ": " + errnoText();
  const std::string temp(name.data());

  std::optional<std::string> failure;
  if (!writeAll(fd, bytes)) failure = "cannot write " + target.string() + ": " + errnoText();
  // mkostemp creates the file for its owner only; a saved document is for others to read too.
  if (!failure && ::fchmod(fd, 0644) != 0) failure = "cannot set permissions: " + errnoText();
  if (!failure && ::fsync(fd) != 0)
    failure = "cannot write " + target.string() + ": " + errnoText();
  if (::close(fd) != 0 && !failure)
    failure = "cannot write " + target.string() + ": " + errnoText();
  if (!failure && ::rename(temp.c_str(), target.c_str()) != 0)
    failure = "cannot save as " + target.string() + ": " + errnoText();
  if (failure) {
    ::unlink(temp.c_str());
    return failure;
  }
  // The new name itself survives a power cut only once the folder is flushed too.
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return std::nullopt;
}

}  // namespace qrv::platform
#endif
