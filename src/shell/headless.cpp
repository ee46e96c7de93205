/*
 * Plays the shell for a test by keeping each request in memory instead of acting on it. The
 * recording methods and the getters share one mutex, and the getters return copies, so a test can
 * read while other threads still call in. The start-up and before-close hooks run without that
 * lock and may call back into the shell. Open and save dialogs draw on a single queue of answers,
 * so a test queues them beforehand in the order the dialogs will come.
 */
#include "shell/headless.hpp"

namespace qrv::shell {

void HeadlessShell::start() {
  if (hooks_.startup) hooks_.startup(*this);
}

void HeadlessShell::emit(const std::string& name, const std::string& payloadJson) {
  std::lock_guard lock(mu_);
  events_.push_back({name, payloadJson});
}

// A true answer from the hook vetoes the quit and leaves quitted_ as it was; without a hook the
// quit goes through.
void HeadlessShell::quit() {
  // The hook runs outside our lock: it may emit.
  if (hooks_.beforeClose && hooks_.beforeClose()) return;
  std::lock_guard lock(mu_);
  quitted_ = true;
}

void HeadlessShell::setTheme(Theme theme) {
  std::lock_guard lock(mu_);
  theme_ = theme;
}

void HeadlessShell::notify(const std::string& title, const std::string& body) {
  std::lock_guard lock(mu_);
  notifications_.push_back(title + "|" + body);
}

std::vector<std::string> HeadlessShell::notifications() const {
  std::lock_guard lock(mu_);
  return notifications_;
}

Result<void> HeadlessShell::openURL(const std::string& url) {
  // A refused address comes back as the error and is not recorded.
  if (auto problem = externalURLProblem(url)) return Error{*problem};
  std::lock_guard lock(mu_);
  openedURLs_.push_back(url);
  return {};
}

Result<void> HeadlessShell::openPath(const std::string& path) {
  std::lock_guard lock(mu_);
  openedPaths_.push_back(path);
  return {};
}

Result<std::vector<std::string>> HeadlessShell::openFileDialog(const OpenFileOptions& options) {
  std::lock_guard lock(mu_);
  if (dialogAnswers_.empty()) return std::vector<std::string>{};
  auto answer = std::move(dialogAnswers_.front());
  dialogAnswers_.pop_front();
  // A single-choice dialog keeps the first path: a queued {a, b} returns {a}, and b is dropped,
  // not saved for the next dialog.
  if (!options.multiple && answer.size() > 1) answer.resize(1);
  return answer;
}

Result<std::string> HeadlessShell::saveFileDialog(const SaveFileOptions& options) {
  std::lock_guard lock(mu_);
  // Recorded before the answer is looked up, so a cancelled dialog is listed too.
  saveDialogs_.push_back(options);
  if (dialogAnswers_.empty()) return std::string();
  auto answer = std::move(dialogAnswers_.front());
  dialogAnswers_.pop_front();
  // An empty queued list also means cancelled, which lets a test cancel one dialog between two
  // answered ones.
  return answer.empty() ? std::string() : answer.front();
}

void HeadlessShell::queueDialogAnswer(std::vector<std::string> paths) {
  std::lock_guard lock(mu_);
  dialogAnswers_.push_back(std::move(paths));
}

std::vector<SaveFileOptions> HeadlessShell::saveDialogs() const {
  std::lock_guard lock(mu_);
  return saveDialogs_;
}

std::vector<RecordedEvent> HeadlessShell::events() const {
  std::lock_guard lock(mu_);
  return events_;
}

std::vector<std::string> HeadlessShell::openedURLs() const {
  std::lock_guard lock(mu_);
  return openedURLs_;
}

std::vector<std::string> HeadlessShell::openedPaths() const {
  std::lock_guard lock(mu_);
  return openedPaths_;
}

bool HeadlessShell::quitted() const {
  std::lock_guard lock(mu_);
  return quitted_;
}

int HeadlessShell::minimised() const {
  std::lock_guard lock(mu_);
  return minimised_;
}

int HeadlessShell::maximiseToggles() const {
  std::lock_guard lock(mu_);
  return maximiseToggles_;
}

Theme HeadlessShell::theme() const {
  std::lock_guard lock(mu_);
  return theme_;
}

void HeadlessShell::count(int& counter) {
  std::lock_guard lock(mu_);
  ++counter;
}

}  // namespace qrv::shell
