#pragma once
// Putting a verified update in place of the running program and starting it: the file swap
// with its ".old" copy, the relaunch that falls back to that copy, and the checks that say
// when this copy must be updated some other way.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "app/result.hpp"

namespace qrv::update {

// SHA-256 of a file's bytes as lower-case hex.
Result<std::string> sha256File(const std::filesystem::path& file);

// Whether the hexadecimal checksum `expected` (any case) is a SHA-256 and equals `actual`.
bool checksumMatches(const std::string& expected, const std::string& actual);

// Why this copy can't replace itself, or nothing when it can: a copy installed by the package
// manager is updated by it, and a folder this user can't write is a system-wide install.
std::optional<std::string> selfUpdateBlocker(const std::filesystem::path& exe);

// Replaces `exe` with `newFile`: a full copy is written beside it first, then the running file
// is renamed to "<exe>.old" (an earlier one removed) and the copy renamed into its place. Any
// failure leaves `exe` as it was and no copy behind.
Result<void> swapExecutable(const std::filesystem::path& exe, const std::filesystem::path& newFile);

enum class RelaunchOutcome { Started, RolledBack, Failed };
struct RelaunchReport {
  RelaunchOutcome outcome = RelaunchOutcome::Failed;
  std::string detail;
};

// Starts `exe` detached with QRV_PREVIOUS_INSTANCE_PID set to this process, and waits up to
// `upLimit` for it to say it is up. When it does not, the new file is put aside as
// "<exe>.failed", "<exe>.old" is put back and started instead.
RelaunchReport relaunch(const std::filesystem::path& exe, std::chrono::milliseconds upLimit);

}  // namespace qrv::update
