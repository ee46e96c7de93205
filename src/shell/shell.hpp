#pragma once
// What the back end needs from a desktop shell. App knows the shell only through this.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/result.hpp"

namespace qrv::shell {

struct FileFilter {
  std::string displayName;  // "Images"
  std::string pattern;      // "*.png;*.jpg"
};

struct OpenFileOptions {
  std::string title;
  std::string defaultDirectory;
  std::vector<FileFilter> filters;
  bool multiple = false;
};

struct SaveFileOptions {
  std::string title;
  std::string defaultDirectory;
  std::string defaultFilename;
  std::vector<FileFilter> filters;
};

enum class Theme { Light, Dark };

class Shell {
 public:
  virtual ~Shell() = default;
  // Delivers an event to every page subscriber of that name, in emission order.
  // payloadJson is JSON text; "null" for no payload. Safe from any thread.
  virtual void emit(const std::string& name, const std::string& payloadJson) = 0;
  virtual void minimise() = 0;
  virtual void toggleMaximise() = 0;
  virtual void unminimise() = 0;
  virtual void show() = 0;
  // Ends the run after consulting the before-close hook, which may refuse.
  virtual void quit() = 0;
  virtual void setTheme(Theme theme) = 0;
  // A desktop notification; activating it brings the window forward. Does nothing where the
  // desktop offers no notification service. Both texts are plain text.
  virtual void notify(const std::string& title, const std::string& body) = 0;
  // Opens an http or https URL in the user's browser; any other scheme is refused.
  virtual Result<void> openURL(const std::string& url) = 0;
  // Opens a local file with the desktop's default application for its type, as a double click
  // in the file manager would; the path is never run as a command line. (The Windows shell does
  // this with ShellExecuteExW and the "open" verb on the path alone, no parameters.)
  virtual Result<void> openPath(const std::string& path) = 0;
  // The chosen paths; empty when the user cancelled.
  virtual Result<std::vector<std::string>> openFileDialog(const OpenFileOptions& options) = 0;
  // The chosen path; empty when the user cancelled.
  virtual Result<std::string> saveFileDialog(const SaveFileOptions& options) = 0;
};

// The lifecycle hooks a shell calls; never reachable from the page.
struct Hooks {
  std::function<void(Shell&)> startup;
  // True prevents the close.
  std::function<bool()> beforeClose;
  // The shell is about to go away: nothing may use it after this returns.
  std::function<void()> shutdown;
  // Files were dropped onto the window; called before the page hears of the drop.
  std::function<void(const std::vector<std::string>& paths)> filesDropped{};
};

// Empty when url may go to the user's browser (http or https with a host).
std::optional<std::string> externalURLProblem(const std::string& url);
// The patterns a native dialog is given for one filter pattern ("*.pdf;*.PNG"): an extension
// matches in any letter case ("*.[pP][dD][fF]"), and "*.*" stands for every name, those
// without a dot included ("*").
std::vector<std::string> dialogPatterns(const std::string& pattern);

}  // namespace qrv::shell
