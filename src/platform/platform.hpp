#pragma once
// The few operating-system facts the back end needs, with a Linux and a Windows side.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qrv::platform {

// "linux" or "windows".
std::string name();
// The variable's value, or empty when unset.
std::string getEnv(const char* name);
// Sets (replacing) a process environment variable. Only safe before other threads start.
bool setEnv(const std::string& name, const std::string& value);
std::optional<std::filesystem::path> homeDir();
std::filesystem::path tempDir();
// The folder that holds the diagnostic log.
std::filesystem::path logDir();
// Creates dir and missing parents readable by the current user only (0700 where the platform
// has modes). Returns an error text on failure.
std::optional<std::string> makePrivateDirs(const std::filesystem::path& dir);
// Opens a file for appending, readable by the current user only. nullptr and errorText on failure.
std::FILE* openPrivateAppend(const std::filesystem::path& file, std::string& errorText);

// Replaces `target` with `bytes` as one step: they go to a new file in the same folder, which is
// flushed to disk and then renamed over the target, so the name holds either its old contents or
// all of the new ones, and a failure (a full disk, a folder without write access) leaves nothing
// behind. The file is readable by everyone and writable by its owner (0644 where the platform
// has modes). Returns an error text on failure.
std::optional<std::string> replaceFileWhole(const std::filesystem::path& target,
                                            std::string_view bytes);

}  // namespace qrv::platform
