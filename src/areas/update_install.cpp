/*
 * Replaces the program on disk through renames and keeps the earlier one so that the step can be
 * undone. `swapExecutable` leaves that earlier program as ".old", and `relaunch` rolls back from
 * exactly that file, so nothing may delete it between the two calls. The two share no state in
 * memory, only these file names. The checksum functions and `selfUpdateBlocker` change neither the
 * program nor its backup.
 */
#include "areas/update_install.hpp"

#include <openssl/evp.h>

#include <array>
#include <cstdio>
#include <memory>

#include "app/strings.hpp"
#include "platform/process.hpp"

namespace qrv::update {

namespace fs = std::filesystem;

namespace {

struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct FileClose {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Appends to the whole name and doesn't replace the extension: "app.exe" becomes "app.exe.old".
fs::path withSuffix(const fs::path& p, const char* suffix) {
  fs::path out = p;
  out += suffix;
  return out;
}

bool isHex64(const std::string& s) {
  if (s.size() != 64) return false;
  for (char c : s) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

// Whether this user may create files in `dir`, found by trying.
std::optional<std::string> folderWritable(const fs::path& dir) {
  // Opening a real file asks the system itself, which permission bits alone can't answer. The
  // probe is removed again, and a failed removal doesn't change the answer.
  const fs::path probe = dir / ".quorvel-attorney.write-check";
  std::string err;
  std::FILE* f = platform::createPrivateFile(probe, err);
  if (!f) return err;
  std::fclose(f);
  std::error_code ec;
  fs::remove(probe, ec);
  return std::nullopt;
}

}  // namespace

Result<std::string> sha256File(const fs::path& file) {
  std::unique_ptr<std::FILE, FileClose> f(std::fopen(file.string().c_str(), "rb"));
  if (!f) return Error{"cannot open " + file.filename().string()};
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
    return Error{"SHA-256 is not available"};
  }
  std::array<char, 1 << 17> buffer{};
  std::size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), f.get())) > 0) {
    EVP_DigestUpdate(ctx.get(), buffer.data(), n);
  }
  // fread returns 0 at the end and on an error alike; without this test a partly read file would
  // yield a valid-looking hash.
  if (std::ferror(f.get())) return Error{"cannot read " + file.filename().string()};
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx.get(), digest.data(), &len);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < len; ++i) {
    // High half first, so the byte 0x3f becomes "3f" and a SHA-256 gives 64 characters.
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0xf];
  }
  return hex;
}

bool checksumMatches(const std::string& expected, const std::string& actual) {
  // The shape test comes first so that an empty or shortened `expected` can't match, even against
  // an equally short `actual`.
  return isHex64(expected) && toLowerASCII(expected) == toLowerASCII(actual);
}

std::optional<std::string> selfUpdateBlocker(const fs::path& exe) {
  std::error_code ec;
  // Tested before the folder, so that a packaged copy gets the package manager's advice even where
  // the folder is writable. An error while looking counts as no marker.
  if (fs::exists(exe.parent_path() / ".." / "share" / "quorvel-attorney" / "package-managed", ec)) {
    return "this copy was installed by the system's package manager; update it there (for "
           "example: sudo apt update && sudo apt install quorvel-attorney)";
  }
  if (auto problem = folderWritable(exe.parent_path())) {
    return "the program's folder " + exe.parent_path().string() +
           " can't be written by you (a system-wide install); update it the way it was "
           "installed, or ask your administrator";
  }
  return std::nullopt;
}

Result<void> swapExecutable(const fs::path& exe, const fs::path& newFile) {
  std::string stagingName = ".";
  stagingName += exe.filename().string();
  stagingName += ".new";
  // In the program's own folder, so the later renames stay within one file system and needn't copy
  // data.
  const fs::path staging = exe.parent_path() / stagingName;
  const fs::path backup = withSuffix(exe, ".old");
  std::error_code ec;
  // copy_file refuses an existing target, so a leftover from an interrupted attempt has to go
  // first.
  fs::remove(staging, ec);
  fs::copy_file(newFile, staging, ec);
  if (!ec) {
    fs::permissions(staging,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec,
                    ec);
  }
  if (!ec) {
    if (auto problem = platform::syncFile(staging)) ec = std::make_error_code(std::errc::io_error);
  }
  if (ec) {
    std::error_code ignored;
    fs::remove(staging, ignored);
    return Error{"cannot place the new version beside the program: " + ec.message()};
  }
  // A failure here isn't examined: the rename on the next line sets `ec` anew and decides.
  fs::remove(backup, ec);
  fs::rename(exe, backup, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(staging, ignored);
    return Error{"cannot rename running exe: " + ec.message()};
  }
  fs::rename(staging, exe, ec);
  if (ec) {
    std::error_code ignored;
    // Between the two renames no file bears the program's name, so a failed second one moves the
    // backup straight back.
    fs::rename(backup, exe, ignored);
    fs::remove(staging, ignored);
    return Error{"cannot put the new version in place: " + ec.message()};
  }
  return {};
}

RelaunchReport relaunch(const fs::path& exe, std::chrono::milliseconds upLimit) {
  std::error_code ec;
  if (!fs::exists(exe, ec)) return {RelaunchOutcome::Started, "no program to start"};
  const std::vector<std::pair<std::string, std::string>> env{
      {"QRV_PREVIOUS_INSTANCE_PID", std::to_string(platform::currentPid())}};
  platform::StartedCopy copy;
  auto problem = platform::startDetached(exe, {}, env, true, copy);
  if (!problem && copy.waitUntilUp(upLimit)) return {RelaunchOutcome::Started, ""};
  // The copy started but didn't report in time. It is killed before the earlier version starts, so
  // that the two don't run side by side.
  if (!problem) {
    problem = "the new version did not start";
    copy.kill();
  }
  // Never leave the user without a working program: the previous version goes back.
  const fs::path backup = withSuffix(exe, ".old");
  if (!fs::exists(backup, ec)) return {RelaunchOutcome::Failed, *problem};
  fs::remove(withSuffix(exe, ".failed"), ec);
  fs::rename(exe, withSuffix(exe, ".failed"), ec);
  fs::rename(backup, exe, ec);
  if (ec)
    return {RelaunchOutcome::Failed,
            *problem + "; restoring the previous version: " + ec.message()};
  // This start isn't waited for: RolledBack means the earlier version was launched, and `detail`
  // still says why the new one failed.
  platform::StartedCopy previous;
  if (auto again = platform::startDetached(exe, {}, env, false, previous)) {
    return {RelaunchOutcome::Failed, *problem + "; " + *again};
  }
  return {RelaunchOutcome::RolledBack, *problem};
}

}  // namespace qrv::update
