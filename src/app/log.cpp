/*
 * Formats diagnostic lines and writes them to a console stream and, once openIn() has succeeded,
 * to a file too. Free functions pass their text to one process-wide Logger, whose mutex guards the
 * file, the path and the console pointer. Lines written before the file is opened reach only the
 * console.
 */
#include "app/log.hpp"

#include <cstdarg>
#include <ctime>

#include "app/buildinfo.hpp"
#include "app/strings.hpp"
#include "platform/platform.hpp"

namespace qrv::log {

namespace {
constexpr const char* kFileName = "desktop.log";

// A text from the page, escaped and cut to the client limit.
std::string capped(std::string_view text) {
  // The limit counts bytes before escaping: 2000 pass whole and 2001 are cut, with the marker
  // added on top.
  if (text.size() <= kMaxClientDetailBytes) return escapeControls(text);
  return escapeControls(cutUTF8(text, kMaxClientDetailBytes)) + "…(truncated)";
}
}  // namespace

bool Logger::openIn(const std::filesystem::path& dir) {
  if (auto err = platform::makePrivateDirs(dir)) {
    write(strprintf("[log] cannot create %s: %s (logging to stderr only)", dir.string().c_str(),
                    err->c_str()));
    return false;
  }
  const auto file = dir / kFileName;
  // Must come before the file is opened, or the open handle could follow the renamed file.
  rotateIfLarge(file);
  std::string err;
  std::FILE* f = platform::openPrivateAppend(file, err);
  if (!f) {
    write(strprintf("[log] cannot open %s: %s (logging to stderr only)", file.string().c_str(),
                    err.c_str()));
    return false;
  }
  {
    // The lock ends with this block because write() takes the same non-recursive mutex.
    std::lock_guard lock(mu_);
    file_.reset(f);
    path_ = file;
  }
  write(strprintf("[log] file log opened: %s (version=%s channel=%s commit=%s)",
                  file.string().c_str(), std::string(build::Version()).c_str(),
                  std::string(build::Channel()).c_str(), std::string(build::Commit()).c_str()));
  return true;
}

void Logger::close() {
  std::lock_guard lock(mu_);
  if (!file_) return;
  std::fflush(file_.get());
  file_.reset();
}

std::filesystem::path Logger::openedPath() const {
  std::lock_guard lock(mu_);
  return path_;
}

void Logger::write(std::string_view message) {
  std::string text = timestampPrefix();
  // One call, one line: whatever a value brought in (a gateway's id, a raw answer) can never
  // start a line of its own.
  text.append(escapeControls(message));
  text.push_back('\n');
  std::lock_guard lock(mu_);
  if (console_) {
    std::fwrite(text.data(), 1, text.size(), console_);
    std::fflush(console_);
  }
  if (file_) {
    std::fwrite(text.data(), 1, text.size(), file_.get());
    std::fflush(file_.get());  // a crash must not take the last lines with it
  }
}

void Logger::setConsole(std::FILE* console) {
  std::lock_guard lock(mu_);
  console_ = console;
}

// The static local is built on first use, even when several threads arrive together.
Logger& processLogger() {
  static Logger logger;
  return logger;
}

void line(std::string_view message) { processLogger().write(message); }

void logf(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string message = vstrprintf(fmt, args);
  va_end(args);
  line(message);
}

void rotateIfLarge(const std::filesystem::path& file) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  // A missing file sets ec and ends here. Exactly 2097152 bytes is not yet rotated.
  if (ec || size <= kRotateAboveBytes) return;
  auto backup = file;
  // Appends to the name itself, giving "desktop.log.1"; the rename replaces an earlier backup.
  backup += ".1";
  std::filesystem::rename(file, backup, ec);  // a failed rename is ignored: we append instead
  if (!ec)
    std::filesystem::permissions(
        backup, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
        std::filesystem::perm_options::replace, ec);
}

std::string timestampPrefix() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  // The text takes 20 characters, so the buffer has room to spare.
  char buf[32];
  const std::size_t n = std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S ", &local);
  return std::string(buf, n);
}

std::string clientEventMessage(std::string_view level, std::string_view name,
                               std::string_view detail) {
  std::string lvl = toUpperASCII(trimSpace(level));
  // " warn" has become "WARN" and stays, while "fatal" falls back to "INFO".
  if (lvl != "DEBUG" && lvl != "INFO" && lvl != "WARN" && lvl != "ERROR") lvl = "INFO";
  std::string nm = capped(trimSpace(name));
  if (nm.empty()) nm = "unnamed";
  const std::string dt = capped(detail);
  return strprintf("[ui] %-5s %s %s", lvl.c_str(), nm.c_str(), dt.c_str());
}

void InitFileLog() {
  // Later calls do nothing, even if the first could not open the file.
  static std::once_flag once;
  std::call_once(once, [] { processLogger().openIn(LogDir()); });
}

void CloseFileLog() { processLogger().close(); }

std::filesystem::path LogDir() { return platform::logDir(); }

std::filesystem::path LogFilePath() { return LogDir() / kFileName; }

// Prefers the file really opened, even after close(), and otherwise names the default place.
std::filesystem::path DiagnosticsPath() {
  auto opened = processLogger().openedPath();
  return opened.empty() ? LogFilePath() : opened;
}

}  // namespace qrv::log
