#pragma once
// The native window: Qt WebEngine showing the embedded front end.
#include <optional>
#include <string>

#include "shell/qt/single_instance.hpp"
#include "shell/shell.hpp"

namespace qrv::bind {
class MethodTable;
}

namespace qrv::shell::qt {

struct WindowOptions {
  std::string title = "Quorvel Attorney";
  int width = 1280;
  int height = 820;
  int minWidth = 640;
  int minHeight = 600;
  bool startMaximised = true;
  bool devTools = false;
  // Line commands on standard input and page console lines in the log, for window tests.
  bool testHooks = false;
  // Measurements only (with testHooks): open the page at this hash, or a bare page instead.
  std::string pageHash;
  bool barePage = false;
  // One window per user session; without it every start opens a window.
  std::optional<SingleInstanceOptions> singleInstance;
};

// Runs the window until it closes. Must be called on the main thread before any other Qt use.
// Returns an error text when the window could not be started; otherwise whether every call
// from the page had finished when the window closed (true, with no window, when another copy
// took over).
Result<bool> runWindow(int argc, char** argv, const bind::MethodTable& methods, Hooks hooks,
                       const WindowOptions& options);

}  // namespace qrv::shell::qt
