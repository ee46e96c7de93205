// The Windows side of the platform functions. Not built on Linux.
#ifdef _WIN32
// windows.h first: the other Windows headers need its definitions.
#include <windows.h>

#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "app/strings.hpp"
#include "platform/platform.hpp"

namespace qrv::platform {

std::string name() { return "windows"; }

std::string getEnv(const char* name) {
  char* value = nullptr;
  std::size_t len = 0;
  // An unset variable is reported as success with a null value, so both are checked; unset, empty
  // and failed lookups all come back as an empty string.
  if (_dupenv_s(&value, &len, name) != 0 || value == nullptr) return {};
  std::string out(value);
  std::free(value);
  return out;
}

// An empty value removes the variable from the environment instead of storing an empty one, and
// getEnv returns empty for it either way.
bool setEnv(const std::string& name, const std::string& value) {
  return _putenv_s(name.c_str(), value.c_str()) == 0;
}

std::optional<std::filesystem::path> homeDir() {
  const std::string profile(trimSpace(getEnv("USERPROFILE")));
  if (!profile.empty()) return std::filesystem::path(profile);
  return std::nullopt;
}

std::optional<std::string> makePrivateDirs(const std::filesystem::path& dir) {
  // The per-user profile folders already carry the user's own access list.
  std::error_code ec;
  // Folders that already exist are not an error here, so calling this again for the same path
  // succeeds.
  std::filesystem::create_directories(dir, ec);
  if (ec) return "mkdir " + dir.string() + ": " + ec.message();
  return std::nullopt;
}

std::FILE* openPrivateAppend(const std::filesystem::path& file, std::string& errorText) {
  // _SH_DENYNO lets other handles read and write the log while this one stays open. errorText is
  // left untouched on success, and the caller has to close the stream.
  std::FILE* f = _wfsopen(file.c_str(), L"a", _SH_DENYNO);
  if (!f) errorText = "open " + file.string() + ": cannot open";
  return f;
}

namespace {

// Error texts carry paths as UTF-8: path::string() would go through the ANSI code page.
std::string utf8Of(const std::filesystem::path& p) {
  const auto text = p.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

// Writes the bytes to a new file beside the target, then renames it over the target, so a failed
// write leaves the old contents in place. Returns nullopt on success, otherwise the error text.
std::optional<std::string> replaceFileWhole(const std::filesystem::path& target,
                                            std::string_view bytes) {
  const auto lastError = [] {
    return std::system_category().message(static_cast<int>(::GetLastError()));
  };
  const std::filesystem::path folder =
      target.has_parent_path() ? target.parent_path() : std::filesystem::path(L".");
  std::filesystem::path temp;
  HANDLE file = INVALID_HANDLE_VALUE;
  // CREATE_NEW never opens a file that is already there: a taken name is simply skipped.
  for (unsigned attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
    temp = folder / (L".quorvel-save-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                     std::to_wstring(::GetTickCount64() + attempt) + L".part");
    file = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
    // Another error, such as a missing folder, would not go away under a new name, so the retries
    // end.
    if (file == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (file == INVALID_HANDLE_VALUE)
    return "cannot create a file in " + utf8Of(folder) + ": " + lastError();

  std::optional<std::string> failure;
  while (!failure && !bytes.empty()) {
    // Chunks of at most 1 MiB keep the count within a DWORD: 2.5 MiB goes out as 1, 1 and 0.5 MiB.
    // Empty input skips the loop and saves an empty file.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr))
      failure = "cannot write " + utf8Of(target) + ": " + lastError();
    bytes.remove_prefix(written);
  }
  // Flushed before the rename, so the target name does not come to point at data still waiting in
  // the cache.
  if (!failure && !::FlushFileBuffers(file))
    failure = "cannot write " + utf8Of(target) + ": " + lastError();
  ::CloseHandle(file);
  if (!failure && !::MoveFileExW(temp.c_str(), target.c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    failure = "cannot save as " + utf8Of(target) + ": " + lastError();
  if (failure) ::DeleteFileW(temp.c_str());
  return failure;
}

}  // namespace qrv::platform
#endif
