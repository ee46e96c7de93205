#pragma once
// A shell without a window, for tests: it records what the back end asks of it.
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "shell/shell.hpp"

namespace qrv::shell {

struct RecordedEvent {
  std::string name;
  std::string payloadJson;
};

class HeadlessShell : public Shell {
 public:
  explicit HeadlessShell(Hooks hooks) : hooks_(std::move(hooks)) {}

  // Calls the start-up hook, as a real shell does once its window exists.
  void start();

  void emit(const std::string& name, const std::string& payloadJson) override;
  void minimise() override { count(minimised_); }
  void toggleMaximise() override { count(maximiseToggles_); }
  void unminimise() override { count(unminimised_); }
  void show() override { count(shown_); }
  void quit() override;
  void setTheme(Theme theme) override;
  void notify(const std::string& title, const std::string& body) override;
  Result<void> openURL(const std::string& url) override;
  Result<void> openPath(const std::string& path) override;
  Result<std::vector<std::string>> openFileDialog(const OpenFileOptions& options) override;
  Result<std::string> saveFileDialog(const SaveFileOptions& options) override;

  // Answers for the next dialogs, in order; with none queued a dialog is cancelled.
  void queueDialogAnswer(std::vector<std::string> paths);
  // The options of every save dialog shown so far.
  std::vector<SaveFileOptions> saveDialogs() const;

  std::vector<RecordedEvent> events() const;
  std::vector<std::string> openedURLs() const;
  std::vector<std::string> openedPaths() const;
  // Each notification as "title|body".
  std::vector<std::string> notifications() const;
  bool quitted() const;
  int minimised() const;
  int maximiseToggles() const;
  Theme theme() const;

 private:
  void count(int& counter);

  Hooks hooks_;
  mutable std::mutex mu_;
  std::vector<RecordedEvent> events_;
  std::vector<std::string> openedURLs_;
  std::vector<std::string> openedPaths_;
  std::vector<std::string> notifications_;
  std::deque<std::vector<std::string>> dialogAnswers_;
  std::vector<SaveFileOptions> saveDialogs_;
  bool quitted_ = false;
  int minimised_ = 0, maximiseToggles_ = 0, unminimised_ = 0, shown_ = 0;
  Theme theme_ = Theme::Light;
};

}  // namespace qrv::shell
