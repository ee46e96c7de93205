// Saving the user manual: where the dialog points, the name that is written, a file replaced
// whole or left alone, and opening only the copy that was just saved.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "areas/manual.hpp"
#include "support/area_fixture.hpp"

namespace qrv {
namespace {

namespace fs = std::filesystem;
using namespace test;

const std::string kPdf = "%PDF-1.7\n% a stand-in for the manual\n%%EOF\n";

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void writeFile(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

// Every name in a folder, to see that nothing but the saved file was left there.
std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class ManualTest : public AreaTest {
 protected:
  void SetUp() override {
    AreaTest::SetUp();
    home_.set("HOME", home.path().string());
  }
  // Saves with the dialog answering `chosen`.
  Result<UserManualResult> saveAs(const std::string& chosen) {
    shell.queueDialogAnswer({chosen});
    return manual.SaveUserManual();
  }

  TempDir home;
  TempDir dir;
  Manual manual{*app, kPdf};

 private:
  ScopedEnv home_;
};

TEST_F(ManualTest, TheDialogOffersTheManualInDownloadsOrElseTheHomeFolder) {
  EXPECT_EQ(saveAs("").value().path, "");
  fs::create_directory(home.path() / "Downloads");
  EXPECT_EQ(saveAs("   ").value().path, "");  // a blank answer is a cancel too

  const auto dialogs = shell.saveDialogs();
  ASSERT_EQ(dialogs.size(), 2u);
  EXPECT_EQ(dialogs[0].defaultDirectory, home.path().string());
  EXPECT_EQ(dialogs[1].defaultDirectory, (home.path() / "Downloads").string());
  EXPECT_EQ(dialogs[1].title, "Save the Quorvel user manual");
  EXPECT_EQ(dialogs[1].defaultFilename, "Quorvel-Attorney-User-Manual.pdf");
  ASSERT_EQ(dialogs[1].filters.size(), 1u);
  EXPECT_EQ(dialogs[1].filters[0].displayName, "PDF document");
  EXPECT_EQ(dialogs[1].filters[0].pattern, "*.pdf");
  EXPECT_EQ(namesIn(home.path()), std::vector<std::string>{"Downloads"});
}

TEST_F(ManualTest, WritesTheManualUnderTheChosenNameWithAPdfExtension) {
  fs::create_directory(dir.path() / "v1.2");
  const struct {
    std::string chosen;
    std::string written;
  } cases[] = {
      {"manual", "manual.pdf"},
      {"Manual.PDF", "Manual.PDF"},
      {"notes.txt", "notes.txt.pdf"},
      {"v1.2/guide", "v1.2/guide.pdf"},  // the dot belongs to the folder
  };
  for (const auto& c : cases) {
    auto saved = saveAs((dir.path() / c.chosen).string());
    ASSERT_TRUE(saved.ok()) << c.chosen << ": " << saved.error().text;
    const fs::path expected = dir.path() / c.written;
    EXPECT_EQ(saved.value().path, expected.string()) << c.chosen;
    EXPECT_EQ(readAll(expected), kPdf) << c.chosen;
    struct stat st {};
    ASSERT_EQ(::stat(expected.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u) << c.chosen;
  }
  EXPECT_EQ(namesIn(dir.path()),
            (std::vector<std::string>{"Manual.PDF", "manual.pdf", "notes.txt.pdf", "v1.2"}));
}

TEST(ManualNames, OnlyATrailingPdfExtensionIsKept) {
  EXPECT_EQ(Manual::withPdfExtension("C:\\Users\\a.b\\manual"), "C:\\Users\\a.b\\manual.pdf");
  EXPECT_EQ(Manual::withPdfExtension("/d/report.pdf.txt"), "/d/report.pdf.txt.pdf");
  EXPECT_EQ(Manual::withPdfExtension("/d/report.pDf"), "/d/report.pDf");
  EXPECT_EQ(Manual::withPdfExtension("/d/report."), "/d/report..pdf");
}

TEST_F(ManualTest, ReplacesTheFileTheUserChoseButNeverOneTheExtensionLandsOn) {
  // The dialog asked before replacing the name typed: that file is replaced whole.
  writeFile(dir.path() / "old.pdf", "an older edition");
  ASSERT_TRUE(saveAs((dir.path() / "old.pdf").string()).ok());
  EXPECT_EQ(readAll(dir.path() / "old.pdf"), kPdf);

  // "notes" was free, but "notes.pdf" is someone's document: it stays as it was.
  writeFile(dir.path() / "notes.pdf", "my notes");
  auto refused = saveAs((dir.path() / "notes").string());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text, "a file named notes.pdf already exists; choose another name");
  EXPECT_EQ(readAll(dir.path() / "notes.pdf"), "my notes");
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"notes.pdf", "old.pdf"}));
}

TEST_F(ManualTest, AFolderThatCannotBeWrittenGivesTheCauseAndLeavesNothing) {
  auto failed = saveAs((dir.path() / "no-such-folder" / "manual.pdf").string());
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text.rfind("could not save the manual: ", 0), 0u) << failed.error().text;
  EXPECT_NE(failed.error().text.find("No such file or directory"), std::string::npos);

  // A file where the folder should be fails the same way, and the file is left alone.
  writeFile(dir.path() / "plain", "x");
  failed = saveAs((dir.path() / "plain" / "manual.pdf").string());
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text.rfind("could not save the manual: ", 0), 0u);
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"plain"});
}

TEST_F(ManualTest, NothingIsAskedWithoutAManualOrBeforeStartUp) {
  Manual none{*app, ""};
  shell.queueDialogAnswer({(dir.path() / "m.pdf").string()});
  auto missing = none.SaveUserManual();
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text, "the user manual is missing from this build");
  EXPECT_TRUE(shell.saveDialogs().empty());

  auto unstarted = App::NewApp();
  Manual early{*unstarted, kPdf};
  auto notReady = early.SaveUserManual();
  ASSERT_FALSE(notReady.ok());
  EXPECT_EQ(notReady.error().text, "app not ready");
}

TEST_F(ManualTest, OpensOnlyTheCopyJustSavedWhileItExists) {
  const fs::path first = dir.path() / "first.pdf";
  const fs::path second = dir.path() / "second.pdf";
  ASSERT_TRUE(saveAs(first.string()).ok());
  manual.OpenSavedFile("  " + first.string() + "\n");
  EXPECT_EQ(shell.openedPaths(), std::vector<std::string>{first.string()});

  // Any other file, even an existing one, and an earlier copy once a newer one was saved.
  writeFile(dir.path() / "other.pdf", "x");
  manual.OpenSavedFile((dir.path() / "other.pdf").string());
  manual.OpenSavedFile("");
  ASSERT_TRUE(saveAs(second.string()).ok());
  manual.OpenSavedFile(first.string());
  EXPECT_EQ(shell.openedPaths().size(), 1u);

  // The copy was deleted after saving.
  fs::remove(second);
  manual.OpenSavedFile(second.string());
  EXPECT_EQ(shell.openedPaths().size(), 1u);
}

TEST_F(ManualTest, TheBoundMethodsSaveTheManualThisBuildCarries) {
  const fs::path target = dir.path() / "carried.pdf";
  shell.queueDialogAnswer({target.string()});
  const auto saved = call("SaveUserManual", "[]");
  if (embeddedUserManual().empty()) {
    EXPECT_FALSE(saved.ok());
    EXPECT_EQ(saved.text, "the user manual is missing from this build");
    return;
  }
  ASSERT_TRUE(saved.ok()) << saved.text;
  EXPECT_EQ(saved.text, (json{{"path", target.string()}}.dump()));
  EXPECT_EQ(readAll(target).rfind("%PDF-", 0), 0u);
  EXPECT_EQ(fs::file_size(target), embeddedUserManual().size());

  EXPECT_EQ(call("OpenSavedFile", json::array({target.string()}).dump()).text, "null");
  EXPECT_EQ(shell.openedPaths(), std::vector<std::string>{target.string()});
}

}  // namespace
}  // namespace qrv
