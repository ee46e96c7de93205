// The relaunched copy's wait for the copy that started it, and what the running copy does when
// another one is started.
#include "areas/instance.hpp"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/log.hpp"
#include "platform/process_wait.hpp"
#include "shell/headless.hpp"
#include "support/scoped_env.hpp"

namespace qrv {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::ScopedEnv;

// Lines written through the process-wide log while it lives.
class LogCapture {
 public:
  // The temporary file has no name to clean up and is removed when it is closed. Because the
  // logger belongs to the whole process, everything any code logs during a capture lands here, not
  // just the lines of the call under test.
  LogCapture() : file_(std::tmpfile()) { log::processLogger().setConsole(file_); }
  ~LogCapture() {
    // The console is moved off the file before the file is closed, so the logger never holds a
    // closed stream. It goes back to stderr rather than to an earlier target, so two captures must
    // not overlap.
    log::processLogger().setConsole(stderr);
    std::fclose(file_);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // The messages, without the time stamp that starts each line.
  std::vector<std::string> lines() const {
    // The logger writes through this same stream, so its buffer is flushed and the position moved
    // to the start before reading. The loop below reads up to end of file, which leaves the
    // position where later log lines are appended.
    std::fflush(file_);
    std::rewind(file_);
    std::string text;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, file_)) > 0;) text.append(buf, n);
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
      out.push_back(line.size() >= kStamp ? line.substr(kStamp) : line);
    return out;
  }

 private:
  // sizeof counts the closing NUL, hence the minus one: 10 for the date, 1 space, 8 for the time,
  // 1 space, 20 in all. A line shorter than that is returned whole.
  static constexpr std::size_t kStamp = sizeof "2026/01/31 12:00:00 " - 1;
  std::FILE* file_;
};

// An unset variable gives nullopt and an empty one gives "", a difference the tests below depend
// on. The value is copied, so it stays valid when the environment changes later.
std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::optional<std::string>(v) : std::nullopt;
}

// A child process that sleeps for `life` and then exits; reaped by the destructor.
class Child {
 public:
  // Both processes run the constructor body, but the child never leaves it: _exit ends it without
  // running the exit handlers or flushing the stdio buffers it inherited from the test program.
  explicit Child(std::chrono::milliseconds life) : pid_(::fork()) {
    if (pid_ == 0) {
      std::this_thread::sleep_for(life);
      ::_exit(0);
    }
  }
  // A child that has already ended stays a zombie until waitpid, so its id cannot have been reused
  // and the kill hits nothing else. Killing first means that a child given 30s does not hold up
  // the test.
  ~Child() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_;
};

long long msSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A rejected value must stay in the environment, while an accepted one is removed, as the later
// tests check. The limit is 5s, so returning within 200ms shows that no waiting took place. The
// list includes text that a plain strtol would take in part or after skipping a space, such as
// "12x" and " 7", and zero and a negative number, which kill() reads as process groups.
TEST(WaitForPreviousInstance, IgnoresAVariableThatIsNoProcessId) {
  for (const char* value : {"0", "-5", "abc", "12x", "", " 7", "+"}) {
    SCOPED_TRACE(value);
    ScopedEnv scoped;
    scoped.set(kPreviousInstancePidVariable, value);
    const auto start = Clock::now();
    const PreviousInstance previous = WaitForPreviousInstance(5s);
    EXPECT_LT(msSince(start), 200);
    EXPECT_FALSE(previous.relaunched);
    EXPECT_EQ(env(kPreviousInstancePidVariable), std::optional<std::string>(value));
  }
  ScopedEnv scoped;
  scoped.unset(kPreviousInstancePidVariable);
  EXPECT_FALSE(WaitForPreviousInstance(5s).relaunched);
  EXPECT_EQ(env(kPreviousInstancePidVariable), std::nullopt);
}

// Nobody reaps the child until its destructor runs, so it ends as a zombie of this process and the
// wait has to count that as ended. The lower bound is 800ms rather than 1000ms because the child
// starts sleeping before the clock is read.
TEST(WaitForPreviousInstance, WaitsSilentlyForAPredecessorThatEnds) {
  Child predecessor(1000ms);
  ScopedEnv scoped;
  scoped.set(kPreviousInstancePidVariable, std::to_string(predecessor.pid()));
  LogCapture log;
  const auto start = Clock::now();
  const PreviousInstance previous = WaitForPreviousInstance(5s);
  const long long waited = msSince(start);
  EXPECT_GE(waited, 800);
  EXPECT_LT(waited, 3000);
  EXPECT_TRUE(previous.relaunched);
  EXPECT_FALSE(previous.stillRunning);
  EXPECT_EQ(env(kPreviousInstancePidVariable), std::nullopt);
  EXPECT_TRUE(log.lines().empty());
}

// The child is reaped before the call, so its id names no process any more. The copy still counts
// as relaunched and the variable is still removed; only the wait is skipped.
TEST(WaitForPreviousInstance, APredecessorAlreadyGoneIsNotWaitedFor) {
  pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  ScopedEnv scoped;
  scoped.set(kPreviousInstancePidVariable, std::to_string(gone));
  LogCapture log;
  const auto start = Clock::now();
  EXPECT_TRUE(WaitForPreviousInstance(5s).relaunched);
  EXPECT_LT(msSince(start), 200);
  EXPECT_EQ(env(kPreviousInstancePidVariable), std::nullopt);
  EXPECT_TRUE(log.lines().empty());
}

// The child sleeps far longer than the 300ms limit, so the call can only end by giving up.
// Comparing the whole list of lines also proves that nothing else was logged.
TEST(WaitForPreviousInstance, WritesOneLineWhenThePredecessorOutlivesTheLimit) {
  Child predecessor(30s);
  ScopedEnv scoped;
  scoped.set(kPreviousInstancePidVariable, std::to_string(predecessor.pid()));
  LogCapture log;
  const auto start = Clock::now();
  const PreviousInstance previous = WaitForPreviousInstance(300ms);
  const long long waited = msSince(start);
  EXPECT_GE(waited, 280);
  EXPECT_LT(waited, 2000);
  EXPECT_TRUE(previous.stillRunning);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"[instance] the copy that relaunched us (pid " +
                                                  std::to_string(predecessor.pid()) +
                                                  ") is still running after 300ms"});
  // Giving up uses the variable up as well, just as a wait that succeeds does.
  EXPECT_EQ(env(kPreviousInstancePidVariable), std::nullopt);
}

// Whole seconds have no decimals, less than a second is given in milliseconds, and other values
// drop their trailing zeros: 2050ms becomes "2.05s" and 1500ms becomes "1.5s".
TEST(WaitForPreviousInstance, DurationsReadAsTheLogWritesThem) {
  EXPECT_EQ(durationText(15s), "15s");
  EXPECT_EQ(durationText(300ms), "300ms");
  EXPECT_EQ(durationText(1500ms), "1.5s");
  EXPECT_EQ(durationText(2050ms), "2.05s");
}

// The updater starts the new copy and exits; as the new copy's parent it stays a zombie until
// someone reaps it, and a zombie still answers kill(pid, 0).
TEST(WaitForPreviousInstance, NoticesAParentThatExitedAndWasNotReaped) {
  // Orphans come back to this process, which reaps them at the end.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  // The call under test runs in a grandchild, where a failed expectation would not reach this
  // process. It sends its findings through the pipe as text instead.
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t updater = ::fork();
  ASSERT_GE(updater, 0);
  if (updater == 0) {
    // Read before the inner fork, so the grandchild waits for its parent's id and not its own.
    const pid_t self = ::getpid();
    if (::fork() == 0) {
      // The relaunched copy.
      ::setenv(kPreviousInstancePidVariable, std::to_string(self).c_str(), 1);
      log::processLogger().setConsole(nullptr);
      const auto start = Clock::now();
      const PreviousInstance previous = WaitForPreviousInstance(8s);
      const std::string out = std::to_string(msSince(start)) + " " +
                              (previous.stillRunning ? "running" : "ended") + " " +
                              (std::getenv(kPreviousInstancePidVariable) ? "kept" : "gone");
      [[maybe_unused]] auto n = ::write(report[1], out.data(), out.size());
      ::_exit(0);
    }
    // The updater exits without waiting for its child, which then passes to this process as the
    // subreaper.
    std::this_thread::sleep_for(1000ms);
    ::_exit(0);
  }
  ::close(report[1]);
  std::string got;
  char buf[256];
  // The read returns 0 once every write end is closed, that is after both the updater and the copy
  // have exited. Reaping starts only after this loop, which keeps the updater a zombie for as long
  // as the copy is waiting.
  for (ssize_t n; (n = ::read(report[0], buf, sizeof buf)) > 0;) got.append(buf, n);
  ::close(report[0]);
  // Reap the updater (a zombie until now) and the relaunched copy.
  while (::waitpid(-1, nullptr, 0) > 0) {
  }
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);

  long long waited = -1;
  char state[16] = {}, variable[16] = {};
  // A report looks like "1003 ended gone". The width of 15 leaves room for the closing NUL in the
  // 16-byte buffers, and a copy that died early gives fewer than three fields.
  ASSERT_EQ(std::sscanf(got.c_str(), "%lld %15s %15s", &waited, state, variable), 3) << got;
  EXPECT_STREQ(state, "ended");
  EXPECT_STREQ(variable, "gone");
  EXPECT_GE(waited, 800);
  EXPECT_LT(waited, 3000);
}

// Both ways of waiting on Linux: a zombie has ended, a live process times out, a missing one is
// not found.
TEST(WaitForProcessExit, BothWaysTellZombiesFromLiveProcesses) {
  using Wait = platform::ProcessWait (*)(std::int64_t, std::chrono::milliseconds);
  for (const auto& [name, wait] :
       {std::pair<const char*, Wait>{"descriptor", &platform::waitForProcessExit},
        std::pair<const char*, Wait>{"polling", &platform::waitForProcessExitByPolling}}) {
    SCOPED_TRACE(name);
    {
      Child zombie(0ms);
      std::this_thread::sleep_for(100ms);  // exited, not reaped
      const auto start = Clock::now();
      // Either Ended or NotFound will do for a process that was gone before the call; only running
      // into the limit is wrong.
      EXPECT_NE(wait(zombie.pid(), 5s), platform::ProcessWait::TimedOut);
      EXPECT_LT(msSince(start), 500);
    }
    {
      Child ending(400ms);
      const auto start = Clock::now();
      EXPECT_EQ(wait(ending.pid(), 5s), platform::ProcessWait::Ended);
      EXPECT_LT(msSince(start), 2000);
    }
    {
      Child alive(30s);
      EXPECT_EQ(wait(alive.pid(), 200ms), platform::ProcessWait::TimedOut);
    }
    EXPECT_EQ(wait(0, 1s), platform::ProcessWait::NotFound);
    // This id does not fit a 32-bit pid_t. Cut down to 32 bits it would become 0, so it has to be
    // refused rather than converted.
    EXPECT_EQ(wait(std::int64_t{1} << 40, 1s), platform::ProcessWait::NotFound);
  }
}

// Records the order of the window operations asked for.
class OrderShell : public shell::HeadlessShell {
 public:
  OrderShell() : HeadlessShell({}) {}
  void unminimise() override { calls.push_back("unminimise"); }
  void show() override { calls.push_back("show"); }
  std::vector<std::string> calls;
};

TEST(Instance, AnotherCopyBringsTheWindowForward) {
  Instance instance;
  // The settings are taken once, before any window is attached, and the same callback is used
  // throughout. It therefore has to look up the attached shell on each call.
  const SingleInstanceSettings settings = instance.SingleInstanceLock();
  EXPECT_EQ(settings.identifier, "com.quorvel.attorney.desktop");
  const std::string line =
      "[instance] another copy of the app was started; showing this one instead";
  {
    // Before the window exists only the line is written.
    LogCapture log;
    settings.onSecondInstanceLaunch({"--flag"}, "/tmp");
    EXPECT_EQ(log.lines(), std::vector<std::string>{line});
  }
  OrderShell shell;
  instance.attach(&shell);
  LogCapture log;
  settings.onSecondInstanceLaunch({}, "/");
  settings.onSecondInstanceLaunch({"a", "b"}, "/home");
  EXPECT_EQ(log.lines(), (std::vector<std::string>{line, line}));
  EXPECT_EQ(shell.calls, (std::vector<std::string>{"unminimise", "show", "unminimise", "show"}));
  // The shell is declared after the instance and so is destroyed first; detaching it leaves the
  // instance no pointer to it. The count of 4 below shows that a detached window gets no further
  // calls.
  instance.attach(nullptr);
  settings.onSecondInstanceLaunch({}, "/");
  EXPECT_EQ(shell.calls.size(), 4u);
}

}  // namespace
}  // namespace qrv
