#include "areas/manual.hpp"

#include <cctype>
#include <filesystem>
#include <system_error>

#include "app/strings.hpp"
#include "platform/platform.hpp"

// The PDF's first byte and one past its last, from the assembly file that the build generates
// (empty when the build carries no manual).
extern "C" {
extern const unsigned char qrv_user_manual_pdf[];
extern const unsigned char qrv_user_manual_pdf_end[];
}

namespace qrv {

std::string_view embeddedUserManual() {
  return {reinterpret_cast<const char*>(qrv_user_manual_pdf),
          static_cast<std::size_t>(qrv_user_manual_pdf_end - qrv_user_manual_pdf)};
}

namespace {

namespace fs = std::filesystem;

fs::path pathFromUtf8(const std::string& text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

std::string utf8Of(const fs::path& p) {
  const auto text = p.u8string();
  return std::string(text.begin(), text.end());
}

fs::path defaultFolder() {
  const auto home = platform::homeDir();
  if (!home) return {};
  std::error_code ec;
  if (fs::is_directory(*home / "Downloads", ec)) return *home / "Downloads";
  return *home;
}

bool isPdfExtension(std::string_view ext) {
  static constexpr std::string_view kPdf = ".pdf";
  if (ext.size() != kPdf.size()) return false;
  for (std::size_t i = 0; i < ext.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(ext[i])) != kPdf[i]) return false;
  return true;
}

// The last part of a path written with either separator, for messages.
std::string baseName(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string Manual::withPdfExtension(const std::string& chosen) {
  const auto dot = chosen.rfind('.');
  const bool hasExtension =
      dot != std::string::npos && chosen.find_first_of("/\\", dot) == std::string::npos;
  if (hasExtension && isPdfExtension(std::string_view(chosen).substr(dot))) return chosen;
  return chosen + ".pdf";
}

Result<UserManualResult> Manual::SaveUserManual() {
  if (!core_.shellReady()) return Error{"app not ready"};
  if (pdf_.empty()) return Error{"the user manual is missing from this build"};

  shell::SaveFileOptions options;
  options.title = "Save the Quorvel user manual";
  options.defaultDirectory = utf8Of(defaultFolder());
  options.defaultFilename = kFileName;
  options.filters = {{"PDF document", "*.pdf"}};
  auto chosen = core_.saveFileDialog(options);
  if (!chosen) return chosen.error();
  const std::string picked(trimSpace(chosen.value()));
  if (picked.empty()) return UserManualResult{};

  const std::string path = withPdfExtension(picked);
  if (path != picked) {
    // The dialog asked before replacing the name the user typed, but not this one: a file that
    // happens to carry the longer name is never replaced unasked.
    std::error_code ec;
    if (fs::exists(fs::symlink_status(pathFromUtf8(path), ec)))
      return Error{"a file named " + baseName(path) + " already exists; choose another name"};
  }

  if (auto failure = platform::replaceFileWhole(pathFromUtf8(path), pdf_))
    return Error{"could not save the manual: " + *failure};
  {
    std::lock_guard lock(mu_);
    lastSaved_ = path;
  }
  return UserManualResult{path};
}

void Manual::OpenSavedFile(const std::string& path) {
  const std::string wanted(trimSpace(path));
  {
    std::lock_guard lock(mu_);
    if (wanted.empty() || wanted != lastSaved_) return;
  }
  std::error_code ec;
  if (!fs::is_regular_file(pathFromUtf8(wanted), ec)) return;
  (void)core_.openLocalFile(wanted);
}

}  // namespace qrv
