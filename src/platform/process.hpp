#pragma once
// Starting the program's successor after an update and the files that go with it: the running
// executable's path, a private folder for downloads, and a detached start that can tell whether
// the new copy came up.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qrv::platform {

// The file this process was started from (an AppImage's own file when run as one).
std::optional<std::filesystem::path> executablePath();

// Creates `dir` (and missing parents) for the current user only. The last folder must be a real
// folder owned by this user, never a link to one; it is narrowed to 0700 where modes exist.
std::optional<std::string> makePrivateFolder(const std::filesystem::path& dir);

// The per-user folder where updates are downloaded.
std::filesystem::path updateDownloadDir();

// A started copy that was asked to say when it is up.
class StartedCopy {
 public:
  StartedCopy() = default;
  StartedCopy(long pid, int readyFd) : pid_(pid), readyFd_(readyFd) {}
  StartedCopy(StartedCopy&& other) noexcept
      : pid_(std::exchange(other.pid_, -1)), readyFd_(std::exchange(other.readyFd_, -1)) {}
  StartedCopy& operator=(StartedCopy&& other) noexcept;
  StartedCopy(const StartedCopy&) = delete;
  StartedCopy& operator=(const StartedCopy&) = delete;
  ~StartedCopy();

  long pid() const { return pid_; }
  // True once the copy has said it is up; false when it ended or stayed silent for `limit`.
  bool waitUntilUp(std::chrono::milliseconds limit);
  // Ends a copy that never said it was up.
  void kill();

 private:
  long pid_ = -1;
  int readyFd_ = -1;
};

// Starts `program` with `args`, detached (its own session, no standard streams), with the
// current environment plus `extraEnv`. With `askReady`, the copy finds a pipe to announce
// itself on in QRV_UPDATE_READY_FD (see announceStarted). An error text on failure.
std::optional<std::string> startDetached(
    const std::filesystem::path& program, const std::vector<std::string>& args,
    const std::vector<std::pair<std::string, std::string>>& extraEnv, bool askReady,
    StartedCopy& started);

// In a copy started with askReady: tells the starter this copy is up, once, and removes the
// variable so that nothing started later inherits it.
void announceStarted();

// Creates (or empties) `file` for writing by the current user only, never through a link.
// nullptr and `errorText` on failure.
std::FILE* createPrivateFile(const std::filesystem::path& file, std::string& errorText);
// Flushes a file written with createPrivateFile to the disk and closes it; an error text when
// any of that failed.
std::optional<std::string> flushAndClose(std::FILE* file);
// Flushes `file` (already written and closed) to the disk.
std::optional<std::string> syncFile(const std::filesystem::path& file);

// The process id of this process.
long currentPid();

}  // namespace qrv::platform
