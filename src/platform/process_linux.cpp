// The Linux side of starting the program's successor.
#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "platform/platform.hpp"
#include "platform/process.hpp"

// Starts the program's successor as a detached process, lets the starter learn whether it came up,
// and prepares the private folder and files for a download. With askReady, startDetached makes a
// pipe, hands its write end to the copy under a number named in an environment variable, and keeps
// the read end in a StartedCopy. The copy's announceStarted writes one byte there and waitUntilUp
// in the starter reads it; end of file instead means that no announcement will come.
extern char** environ;

namespace qrv::platform {

namespace {

// The first number after the three standard streams, which the copy has on /dev/null;
// announceStarted refuses anything lower.
constexpr int kReadyFdInChild = 3;
constexpr const char* kReadyVar = "QRV_UPDATE_READY_FD";

std::string errnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

// The environment without the names `extra` sets, then `extra`.
std::vector<std::string> environmentWith(
    const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry(*e);
    const std::string_view name = entry.substr(0, entry.find('='));
    // An inherited ready variable is dropped even when `extra` does not set it, so a copy started
    // without askReady never sees a number meant for this process.
    bool replaced = name == kReadyVar;
    for (const auto& [n, v] : extra) replaced = replaced || name == n;
    if (!replaced) out.emplace_back(entry);
  }
  for (const auto& [n, v] : extra) out.push_back(n + "=" + v);
  return out;
}

// The result borrows the buffers of `texts`, which must outlive it unchanged. The closing null
// marks the end of the array for posix_spawn.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

std::optional<std::filesystem::path> executablePath() {
  if (const std::string image = getEnv("APPIMAGE"); !image.empty()) return image;
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return p;
}

// The parent goes through makePrivateDirs, which also narrows that parent to 0700, but the last
// folder is made here because makePrivateDirs follows links. Owner and mode are then checked and
// changed through one descriptor, so both concern the same folder even if the name is re-pointed
// meanwhile.
std::optional<std::string> makePrivateFolder(const std::filesystem::path& dir) {
  if (const auto parent = dir.parent_path(); !parent.empty() && parent != dir) {
    if (auto e = makePrivateDirs(parent)) return e;
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return errnoText("mkdir " + dir.string());
  // Opened without following a link: a link planted in its place is refused, not followed.
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errnoText("open " + dir.string());
  struct stat st {};
  std::optional<std::string> problem;
  if (::fstat(fd, &st) != 0) {
    // The text is built before close, which may overwrite errno.
    problem = errnoText("stat " + dir.string());
  } else if (st.st_uid != ::geteuid()) {
    problem = dir.string() + " belongs to another user";
  } else if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
    problem = errnoText("chmod " + dir.string());
  }
  ::close(fd);
  return problem;
}

std::filesystem::path updateDownloadDir() {
  std::filesystem::path base;
  // A relative value is ignored, since it would depend on the working directory: "cache" falls
  // through to .cache in the home folder, "/var/c" is used.
  if (const std::string cache = getEnv("XDG_CACHE_HOME"); !cache.empty() && cache.front() == '/') {
    base = cache;
  } else if (const auto home = homeDir()) {
    base = *home / ".cache";
  } else {
    base = tempDir();
  }
  return base / "quorvel-attorney" / "updates";
}

StartedCopy& StartedCopy::operator=(StartedCopy&& other) noexcept {
  if (this != &other) {
    this->~StartedCopy();
    pid_ = std::exchange(other.pid_, -1);
    readyFd_ = std::exchange(other.readyFd_, -1);
  }
  return *this;
}

// A moved-from object holds -1 in both fields, so nothing is closed or reaped twice.
StartedCopy::~StartedCopy() {
  if (readyFd_ >= 0) ::close(readyFd_);
  // A child that already ended is reaped; one still running is left to run on its own.
  if (pid_ > 0) ::waitpid(static_cast<pid_t>(pid_), nullptr, WNOHANG);
}

bool StartedCopy::waitUntilUp(std::chrono::milliseconds limit) {
  if (readyFd_ < 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Recomputed on each pass so that interrupted calls do not extend the limit. The cast drops
    // fractions: with 0.4 ms left the count is 0 and the wait ends.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{readyFd_, POLLIN, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    char byte = 0;
    const auto got = ::read(readyFd_, &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    return got == 1;  // 0: the copy ended (or closed its end) without saying it was up
  }
}

void StartedCopy::kill() {
  // Zero and negative ids address process groups or every process in kill(2), so they must not get
  // through.
  if (pid_ <= 0) return;
  ::kill(static_cast<pid_t>(pid_), SIGKILL);
  ::waitpid(static_cast<pid_t>(pid_), nullptr, 0);
  // Once reaped, the id may be given to another process; clearing it keeps the destructor and a
  // second call away from it.
  pid_ = -1;
}

std::optional<std::string> startDetached(
    const std::filesystem::path& program, const std::vector<std::string>& args,
    const std::vector<std::pair<std::string, std::string>>& extraEnv, bool askReady,
    StartedCopy& started) {
  int pipeFds[2] = {-1, -1};
  if (askReady && ::pipe2(pipeFds, O_CLOEXEC) != 0) return errnoText("pipe");
  auto env = extraEnv;
  if (askReady) env.emplace_back(kReadyVar, std::to_string(kReadyFdInChild));
  std::vector<std::string> envTexts = environmentWith(env);
  std::vector<std::string> argTexts{program.string()};
  argTexts.insert(argTexts.end(), args.begin(), args.end());

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  for (int fd = 0; fd <= 2; ++fd) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  // dup2 onto another number clears close-on-exec: only this end reaches the copy.
  if (askReady) posix_spawn_file_actions_adddup2(&actions, pipeFds[1], kReadyFdInChild);
  // A new session detaches the copy from the starter's terminal. The signal mask would otherwise
  // be inherited, leaving signals blocked here blocked in the copy too.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, pointers(argTexts).data(),
                               pointers(envTexts).data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The starter must drop its own write end, or the pipe would never report end of file and
  // waitUntilUp would sit out its whole limit after a copy that died early.
  if (askReady) ::close(pipeFds[1]);
  if (rc != 0) {
    if (askReady) ::close(pipeFds[0]);
    // posix_spawn returns its error number, so rc is used here and not errno.
    return "start " + program.string() + ": " + std::strerror(rc);
  }
  started = StartedCopy(pid, askReady ? pipeFds[0] : -1);
  return std::nullopt;
}

void announceStarted() {
  const std::string value = getEnv(kReadyVar);
  if (value.empty()) return;
  ::unsetenv(kReadyVar);
  int fd = -1;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), fd);
  // The whole value must be a number: "3" passes, "3x" and "2" do not.
  if (ec != std::errc() || end != value.data() + value.size() || fd < 3) return;
  // Only a pipe is ours to write to: an inherited number may name anything else.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return;
  // The value is irrelevant; waitUntilUp only checks that one byte arrived.
  const char byte = '1';
  [[maybe_unused]] const auto n = ::write(fd, &byte, 1);
  ::close(fd);
}

std::FILE* createPrivateFile(const std::filesystem::path& file, std::string& errorText) {
  // The mode given here counts only when the file is created, hence the fchmod below for one that
  // already existed.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    errorText = errnoText("create " + file.string());
    return nullptr;
  }
  ::fchmod(fd, 0600);
  std::FILE* f = ::fdopen(fd, "wb");
  // After a successful fdopen the stream owns the descriptor and fclose closes it; only on failure
  // is it closed here.
  if (!f) {
    errorText = errnoText("open " + file.string());
    ::close(fd);
  }
  return f;
}

std::optional<std::string> flushAndClose(std::FILE* file) {
  std::optional<std::string> problem;
  // fflush comes first because fsync covers only what has left the stream's own buffer. The stream
  // is closed even after a failure, and the first problem is the one reported.
  if (std::fflush(file) != 0 || ::fsync(::fileno(file)) != 0) problem = errnoText("write");
  if (std::fclose(file) != 0 && !problem) problem = errnoText("close");
  return problem;
}

std::optional<std::string> syncFile(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errnoText("open " + file.string());
  std::optional<std::string> problem;
  if (::fsync(fd) != 0) problem = errnoText("sync " + file.string());
  ::close(fd);
  return problem;
}

long currentPid() { return static_cast<long>(::getpid()); }

}  // namespace qrv::platform
#endif
