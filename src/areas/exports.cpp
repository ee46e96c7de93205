/*
 * Turns base64 content from the page into a CSV or Excel file at a path the user picks.
 * SaveExportFile checks the kind, size and encoding before it opens the dialog, so input it
 * refuses never prompts the user. The kind's table entry supplies the extension and the dialog
 * filter, and both the offered name and the chosen path are made to end in that extension.
 */
#include "areas/exports.hpp"

#include <filesystem>
#include <system_error>

#include "app/encoding.hpp"
#include "app/strings.hpp"
#include "platform/platform.hpp"

namespace qrv {
namespace {

namespace fs = std::filesystem;

struct Kind {
  const char* name;
  const char* extension;
  const char* filterName;
};

constexpr Kind kKinds[] = {{"csv", ".csv", "CSV file"}, {"xlsx", ".xlsx", "Excel workbook"}};

// Matches case and all, so "CSV" finds nothing. The pointer leads into the static table and stays
// valid.
const Kind* kindNamed(const std::string& name) {
  for (const auto& k : kKinds)
    if (name == k.name) return &k;
  return nullptr;
}

bool endsWithNoCase(const std::string& text, const std::string& tail) {
  if (text.size() < tail.size()) return false;
  for (std::size_t i = 0; i < tail.size(); ++i) {
    // The size check keeps this index from wrapping: "Log.CSV" against ".csv" starts at 7 - 4 = 3.
    const auto a = static_cast<unsigned char>(text[text.size() - tail.size() + i]);
    const auto b = static_cast<unsigned char>(tail[i]);
    if (std::tolower(a) != std::tolower(b)) return false;
  }
  return true;
}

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
  if (fs::is_directory(*home / "Documents", ec)) return *home / "Documents";
  return *home;
}

}  // namespace

std::string Exports::offeredName(const std::string& fileName, const std::string& extension) {
  std::string name;
  for (char c : fileName) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\') {
      name.clear();  // keep only the last path part
      continue;
    }
    if (u < 0x20 || u == 0x7f || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' ||
        c == '>' || c == '|')
      continue;
    name.push_back(c);
  }
  // Trimming comes before the empty check, so a name of blanks becomes "export". "../logs/.may:1"
  // with ".csv" ends as "may1.csv".
  name = std::string(trimSpace(name));
  while (!name.empty() && name.front() == '.') name.erase(name.begin());
  if (name.empty()) name = "export";
  if (!endsWithNoCase(name, extension)) name += extension;
  return name;
}

Result<std::string> Exports::SaveExportFile(const std::string& fileName, const std::string& kind,
                                            const std::string& contentBase64) {
  const Kind* k = kindNamed(kind);
  if (!k) return Error{"unknown export kind: use csv or xlsx"};
  // Four base64 characters carry three bytes, so this estimates the decoded size before memory is
  // spent on decoding. Dividing first keeps the product from overflowing.
  if (contentBase64.size() / 4 * 3 > kMaxBytes) return Error{"the export is too large to save"};
  auto bytes = base64Decode(contentBase64, false);
  if (!bytes) return Error{"the export's content is not valid base64"};

  shell::SaveFileOptions options;
  options.title = "Export the call log";
  options.defaultDirectory = utf8Of(defaultFolder());
  options.defaultFilename = offeredName(fileName, k->extension);
  options.filters = {{k->filterName, std::string("*") + k->extension}};
  auto chosen = core_.saveFileDialog(options);
  if (!chosen) return chosen.error();
  std::string path(trimSpace(chosen.value()));
  if (path.empty()) return std::string();
  if (!endsWithNoCase(path, k->extension)) path += k->extension;

  if (auto failure = platform::replaceFileWhole(pathFromUtf8(path), *bytes))
    return Error{"the file could not be saved there: " + *failure};
  return path;
}

}  // namespace qrv
