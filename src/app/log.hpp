#pragma once
// The diagnostic log: one plain-text file per user, plus the standard error stream.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace qrv::log {

inline constexpr std::uintmax_t kRotateAboveBytes = 2 * 1024 * 1024;
inline constexpr std::size_t kMaxClientDetailBytes = 2000;

// A logger that writes each line to the standard error stream and, once opened, to a file.
// Lines from different threads never interleave.
class Logger {
 public:
  Logger() = default;
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  // Makes dir, rotates an oversized file and opens dir/desktop.log for appending.
  // Returns false (after logging why) when the file could not be opened.
  bool openIn(const std::filesystem::path& dir);
  // Back to the standard error stream only. The remembered path stays.
  void close();
  // The path that was opened, or empty.
  std::filesystem::path openedPath() const;
  void write(std::string_view message);
  // For tests: where lines go besides the file (default: stderr; nullptr for none).
  void setConsole(std::FILE* console);

 private:
  struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  mutable std::mutex mu_;
  std::unique_ptr<std::FILE, FileCloser> file_;
  std::filesystem::path path_;
  std::FILE* console_ = stderr;
};

// The one process-wide logger.
Logger& processLogger();
// Writes one line through the process-wide logger.
void line(std::string_view message);
void logf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Renames file to file + ".1" when it is larger than kRotateAboveBytes.
void rotateIfLarge(const std::filesystem::path& file);
// "YYYY/MM/DD HH:MM:SS " for the local time now.
std::string timestampPrefix();
// The "[ui] ..." message for an event reported by the front end.
std::string clientEventMessage(std::string_view level, std::string_view name,
                               std::string_view detail);

// The entry point's log operations.
void InitFileLog();
void CloseFileLog();
std::filesystem::path LogDir();
std::filesystem::path LogFilePath();
std::filesystem::path DiagnosticsPath();

}  // namespace qrv::log
