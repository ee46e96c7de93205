// The Windows side of starting the program's successor. Not built on Linux.
#ifdef _WIN32
// windows.h first: the other Windows headers need its definitions.
#include <windows.h>

#include <io.h>

#include <cstdio>
#include <string>

#include "platform/platform.hpp"
#include "platform/process.hpp"

namespace qrv::platform {

namespace {

// Starts the successor through CreateProcessW and supplies the Windows versions of the folder and
// file helpers. That call takes one command line, not a list, so each argument is quoted here in
// the form the usual C runtime parser splits back unchanged. No pipe is involved: startDetached
// leaves only a process id in StartedCopy, waitUntilUp checks that id, and announceStarted does
// nothing.
std::wstring quoteArgument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    // Backslashes are special only before a quote, so they are held back until the next character
    // is known. One backslash before a quote becomes three and the quote; before a letter it stays
    // one.
    out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    out.push_back(c);
  }
  // Trailing backslashes are doubled because the closing quote follows: a folder ending in one
  // gets two, and the quote still closes the argument.
  out.append(slashes * 2, L'\\');
  return out + L"\"";
}

}  // namespace

std::optional<std::filesystem::path> executablePath() {
  std::wstring buffer(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  // A length equal to the buffer size means the path was cut off, so it is refused.
  if (n == 0 || n >= buffer.size()) return std::nullopt;
  buffer.resize(n);
  return std::filesystem::path(buffer);
}

std::optional<std::string> makePrivateFolder(const std::filesystem::path& dir) {
  // The folder sits in the user's own profile, which other users cannot read.
  return makePrivateDirs(dir);
}

std::filesystem::path updateDownloadDir() {
  const std::string local = getEnv("LOCALAPPDATA");
  const std::filesystem::path base = local.empty() ? tempDir() : std::filesystem::u8path(local);
  return base / "Quorvel Attorney" / "updates";
}

StartedCopy& StartedCopy::operator=(StartedCopy&& other) noexcept {
  pid_ = std::exchange(other.pid_, -1);
  readyFd_ = std::exchange(other.readyFd_, -1);
  return *this;
}

StartedCopy::~StartedCopy() = default;

// Windows copies are not asked to announce themselves: a successful start counts as up.
bool StartedCopy::waitUntilUp(std::chrono::milliseconds) { return pid_ > 0; }

void StartedCopy::kill() {
  if (pid_ <= 0) return;
  // startDetached keeps no process handle, so one is opened from the id. TerminateProcess only
  // requests the end; nothing here waits for it.
  if (HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid_))) {
    TerminateProcess(h, 1);
    CloseHandle(h);
  }
  pid_ = -1;
}

std::optional<std::string> startDetached(
    const std::filesystem::path& program, const std::vector<std::string>& args,
    const std::vector<std::pair<std::string, std::string>>& extraEnv, bool, StartedCopy& started) {
  // The null environment passed below makes the copy inherit this process's variables, so the
  // extra ones are set here first and removed once the call returns.
  for (const auto& [name, value] : extraEnv) setEnv(name, value);
  std::wstring command = quoteArgument(program.wstring());
  for (const auto& a : args) command += L" " + quoteArgument(std::filesystem::u8path(a).wstring());
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into the command line, so it gets the string's own mutable buffer.
  const BOOL ok =
      CreateProcessW(program.wstring().c_str(), command.data(), nullptr, nullptr, FALSE,
                     DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &si, &pi);
  for (const auto& [name, value] : extraEnv) SetEnvironmentVariableA(name.c_str(), nullptr);
  if (!ok) return "start " + program.string() + ": error " + std::to_string(GetLastError());
  started = StartedCopy(static_cast<long>(pi.dwProcessId), -1);
  // Closing these handles does not end the copy; it only releases this process's hold on it.
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return std::nullopt;
}

void announceStarted() {}

std::FILE* createPrivateFile(const std::filesystem::path& file, std::string& errorText) {
  std::FILE* f = _wfopen(file.wstring().c_str(), L"wb");
  if (!f) errorText = "create " + file.string() + ": error " + std::to_string(GetLastError());
  return f;
}

std::optional<std::string> flushAndClose(std::FILE* file) {
  std::optional<std::string> problem;
  if (std::fflush(file) != 0 || _commit(_fileno(file)) != 0) problem = "could not write the file";
  if (std::fclose(file) != 0 && !problem) problem = "could not close the file";
  return problem;
}

std::optional<std::string> syncFile(const std::filesystem::path&) {
  // CopyFile's copy is complete when it returns; the rename that follows is what matters.
  return std::nullopt;
}

long currentPid() { return static_cast<long>(GetCurrentProcessId()); }

}  // namespace qrv::platform
#endif
