#pragma once
// Saving a call log's export (CSV or spreadsheet workbook) that the page built: the user picks
// where in the shell's save dialog, and the bytes land there whole or not at all.
#include <cstddef>
#include <string>

#include "app/core.hpp"
#include "app/result.hpp"

namespace qrv {

class Exports {
 public:
  // Larger exports than this are refused: 10,000 log rows stay far below it.
  static constexpr std::size_t kMaxBytes = 64u * 1024u * 1024u;

  explicit Exports(Core& core) : core_(core) {}

  // kind is "csv" or "xlsx"; contentBase64 the file's bytes in standard base64. Answers the path
  // written, or "" when the user cancelled the dialog.
  Result<std::string> SaveExportFile(const std::string& fileName, const std::string& kind,
                                     const std::string& contentBase64);

  // The name offered in the dialog: the page's name without any folder part or control
  // characters, ending in the kind's extension.
  static std::string offeredName(const std::string& fileName, const std::string& extension);

 private:
  Core& core_;
};

}  // namespace qrv
