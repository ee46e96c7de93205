#pragma once
// The user manual that the program carries as a PDF: saving a copy where the user picks, and
// opening the copy just saved with the desktop's PDF viewer.
#include <mutex>
#include <string>
#include <string_view>

#include "app/core.hpp"
#include "app/result.hpp"

namespace qrv {

// The manual's bytes as built into the program; empty in a build made without it.
std::string_view embeddedUserManual();

struct UserManualResult {
  std::string path;  // the file written; empty when the user cancelled the dialog
};

class Manual {
 public:
  static constexpr const char* kFileName = "Quorvel-Attorney-User-Manual.pdf";

  explicit Manual(Core& core, std::string_view pdf = embeddedUserManual())
      : core_(core), pdf_(pdf) {}

  Result<UserManualResult> SaveUserManual();
  // Opens the file only when it is the one SaveUserManual last wrote and it is still there, so
  // the page can never have an arbitrary file opened. Silent either way.
  void OpenSavedFile(const std::string& path);

  // The path to write for the name chosen in the dialog: ".pdf" is added unless the name already
  // ends in it (any letter case). A dot inside a folder name is no extension.
  static std::string withPdfExtension(const std::string& chosen);

 private:
  Core& core_;
  const std::string_view pdf_;
  std::mutex mu_;
  std::string lastSaved_;  // guarded by mu_
};

}  // namespace qrv
