/*
 * Checks the file logger and the text it is given, against real files in temporary folders. The
 * logger tests open a log in a folder, write to it and then inspect what is on disk: rotation to a
 * single backup, the time stamp, the access rights and the escaping of line breaks. The client
 * event tests need no file, since they compare the message built from a level, a name and a
 * detail. The last test sets environment variables and checks which log folder follows from them.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <algorithm>

#include "app/log.hpp"
#include "app/strings.hpp"
#include "platform/platform.hpp"
#include "support/scoped_env.hpp"

namespace qrv::log {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

// A logger that writes only to its file, so tests read exactly what they wrote.
struct QuietLogger : Logger {
  QuietLogger() { setConsole(nullptr); }
};

TEST(FileLog, RotatesOnlyAboveTwoMebibytes) {
  // The two sizes sit on either side of the limit: a file of exactly kRotateAboveBytes is appended
  // to, and one byte more moves it to the backup.
  for (const std::uintmax_t size : {kRotateAboveBytes, kRotateAboveBytes + 1}) {
    TempDir tmp;
    writeFile(tmp.path() / "desktop.log", std::string(size, 'x'));
    QuietLogger logger;
    ASSERT_TRUE(logger.openIn(tmp.path()));
    logger.write("hello");
    logger.close();
    const bool rotated = size > kRotateAboveBytes;
    EXPECT_EQ(std::filesystem::exists(tmp.path() / "desktop.log.1"), rotated) << size;
    const auto current = std::filesystem::file_size(tmp.path() / "desktop.log");
    if (rotated) {
      EXPECT_EQ(std::filesystem::file_size(tmp.path() / "desktop.log.1"), size);
      // After a rotation the new file holds only the opening line and "hello".
      EXPECT_LT(current, 1000u);
    } else {
      EXPECT_GT(current, size);
    }
  }
}

TEST(FileLog, SecondRotationReplacesTheOlderBackup) {
  TempDir tmp;
  writeFile(tmp.path() / "desktop.log.1", "old backup");
  writeFile(tmp.path() / "desktop.log", std::string(kRotateAboveBytes + 1, 'n'));
  QuietLogger logger;
  ASSERT_TRUE(logger.openIn(tmp.path()));
  // The size tells the two backups apart: the old one held 10 bytes, so this can only be the log
  // that was just moved.
  EXPECT_EQ(std::filesystem::file_size(tmp.path() / "desktop.log.1"), kRotateAboveBytes + 1);
}

TEST(FileLog, LineFormatAndPrivateFiles) {
  TempDir tmp;
  const auto dir = tmp.path() / "a" / "logs";
  QuietLogger logger;
  ASSERT_TRUE(logger.openIn(dir));
  logger.write("[test] one line");
  logger.close();
  // Writing to a closed logger is allowed and must not reopen the file.
  logger.write("after close: not in the file");
  const std::string text = readFile(dir / "desktop.log");
  EXPECT_NE(text.find("[log] file log opened: " + (dir / "desktop.log").string() + " (version="),
            std::string::npos);
  EXPECT_EQ(text.find("after close"), std::string::npos);
  // "YYYY/MM/DD HH:MM:SS [test] one line\n"
  const auto pos = text.find("[test] one line\n");
  ASSERT_NE(pos, std::string::npos);
  // The stamp takes 20 characters, so this check keeps pos - 20 from wrapping round to a huge
  // unsigned value.
  ASSERT_GE(pos, 20u);
  const std::string stamp = text.substr(pos - 20, 20);
  EXPECT_EQ(stamp[4], '/');
  EXPECT_EQ(stamp[7], '/');
  EXPECT_EQ(stamp[10], ' ');
  EXPECT_EQ(stamp[13], ':');
  EXPECT_EQ(stamp[16], ':');
  EXPECT_EQ(stamp[19], ' ');

  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  // The mask drops the file type bits, leaving the permissions to compare.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((dir / "desktop.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(logger.openedPath(), dir / "desktop.log");  // remembered after closing
}

TEST(FileLog, NoValueCanForgeALine) {
  TempDir tmp;
  QuietLogger logger;
  ASSERT_TRUE(logger.openIn(tmp.path()));
  logger.write("LoginAttorney result: data.Login.UserID=u1\n2026/01/01 00:00:00 [err] forged");
  // The literal is split before "c" because a hex escape takes in every hex digit that follows,
  // and "c" is one.
  logger.write(strprintf("raw=%s",
                         "a\r\nb\xE2\x80\xA8"
                         "c"));
  const std::string text = readFile(tmp.path() / "desktop.log");
  // The opening line and two writes make three line ends. The breaks inside the messages were
  // turned into visible escapes, so they add none.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);  // the opening line and ours
  EXPECT_NE(text.find("UserID=u1\\n2026/01/01"), std::string::npos);
  // The name is capped as well as the detail: 5000 characters come out as 2000 plus the marker.
  EXPECT_EQ(clientEventMessage("INFO", std::string(5000, 'n'), "d").size(),
            clientEventMessage("INFO", std::string(2000, 'n'), "d").size() +
                std::string("…(truncated)").size());
}

TEST(FileLog, RightsAreNarrowedOnEveryOpenAndRotation) {
  TempDir tmp;
  const auto dir = tmp.path() / "logs";
  std::filesystem::create_directories(dir);
  ::chmod(dir.c_str(), 0755);
  // One byte over the limit forces a rotation, so the backup comes from a file that was readable
  // by everyone.
  writeFile(dir / "desktop.log", std::string(kRotateAboveBytes + 1, 'n'));
  ::chmod((dir / "desktop.log").c_str(), 0644);
  QuietLogger logger;
  ASSERT_TRUE(logger.openIn(dir));
  struct stat st {};
  for (const auto& [path, mode] : {std::pair{dir, 0700u}, std::pair{dir / "desktop.log", 0600u},
                                   std::pair{dir / "desktop.log.1", 0600u}}) {
    ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
    EXPECT_EQ(st.st_mode & 0777, mode) << path;
  }
}

TEST(FileLog, FolderThatCannotBeMadeLeavesStderrOnly) {
  TempDir tmp;
  // A regular file in the middle of the path makes creating the folder fail even for root, which a
  // folder without write permission would not.
  writeFile(tmp.path() / "blocker", "a file where the folder should be");
  QuietLogger logger;
  EXPECT_FALSE(logger.openIn(tmp.path() / "blocker" / "logs"));
  EXPECT_TRUE(logger.openedPath().empty());
}

TEST(ClientEvents, LevelsNamesAndDetails) {
  struct Case {
    const char* level;
    const char* name;
    std::string detail;
    std::string want;
  };
  // Levels are trimmed and matched in any case, and an unknown or empty one becomes INFO. They are
  // padded to five characters, so "WARN" is followed by two spaces. A blank name becomes
  // "unnamed", while an empty detail still leaves the space before it.
  const Case cases[] = {
      {" warn ", "x", "d", "[ui] WARN  x d"},
      {"trace", "x", "d", "[ui] INFO  x d"},
      {"error", "x", "d", "[ui] ERROR x d"},
      {"Debug", "x", "d", "[ui] DEBUG x d"},
      {"", "  ", "d", "[ui] INFO  unnamed d"},
      {"INFO", "call.end", "", "[ui] INFO  call.end "},
      {"INFO", "a\nb", "line1\r\nline2\tend\x1b[31m",
       "[ui] INFO  a\\nb line1\\r\\nline2\\tend\\x1b[31m"},
      {"INFO", "n",
       "sep\xE2\x80\xA8"
       "nel\xC2\x85"
       "ok",
       "[ui] INFO  n sep\\u2028nel\\u0085ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(clientEventMessage(c.level, c.name, c.detail), c.want);
}

TEST(ClientEvents, LongDetailsAreCutAtACharacterBoundary) {
  EXPECT_EQ(clientEventMessage("INFO", "n", std::string(2000, 'a')),
            "[ui] INFO  n " + std::string(2000, 'a'));
  EXPECT_EQ(clientEventMessage("INFO", "n", std::string(2001, 'a')),
            "[ui] INFO  n " + std::string(2000, 'a') + "…(truncated)");
  // A two-byte character straddling byte 2000 is left out whole.
  const std::string detail = std::string(1999, 'a') + "é" + "tail";
  // The "é" fills the 2000th and 2001st bytes, so a cut at 2000 would split it. The text stops at
  // 1999 bytes instead, and the marker comes on top of the limit.
  EXPECT_EQ(clientEventMessage("INFO", "n", detail),
            "[ui] INFO  n " + std::string(1999, 'a') + "…(truncated)");
}

TEST(LogFolder, FollowsTheEnvironment) {
  test::ScopedEnv env;
  env.set("LOCALAPPDATA", "/data/local");
  EXPECT_EQ(platform::logDir(), std::filesystem::path("/data/local/Quorvel Attorney/logs"));
  // A blank value counts as unset, so the choice moves on to XDG_STATE_HOME and, once that is
  // unset too, to .local/state under HOME.
  env.set("LOCALAPPDATA", "  ");
  env.set("XDG_STATE_HOME", "/state");
  EXPECT_EQ(platform::logDir(), std::filesystem::path("/state/Quorvel Attorney/logs"));
  env.unset("XDG_STATE_HOME");
  env.set("HOME", "/home/someone");
  EXPECT_EQ(platform::logDir(),
            std::filesystem::path("/home/someone/.local/state/Quorvel Attorney/logs"));
  EXPECT_EQ(LogFilePath().filename(), "desktop.log");
}

}  // namespace
}  // namespace qrv::log
