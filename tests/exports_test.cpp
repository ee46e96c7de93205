// Saving a call log export: the dialog's answer decides where, the bytes arrive whole, and
// the page's file name can never pick a folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "app/encoding.hpp"
#include "areas/exports.hpp"
#include "support/area_fixture.hpp"

namespace qrv {
namespace {

namespace fs = std::filesystem;
using namespace test;

std::string base64(const std::string& bytes) {
  // Standard alphabet with padding, as the page's btoa gives.
  std::string url = base64urlEncode(bytes);
  for (char& c : url) c = c == '-' ? '+' : c == '_' ? '/' : c;
  while (url.size() % 4) url.push_back('=');
  return url;
}

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class ExportsTest : public AreaTest {
 protected:
  fs::path dir = fs::temp_directory_path() / ("qrv-exports-" + std::to_string(::getpid()));
  void SetUp() override {
    AreaTest::SetUp();
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  bind::CallOutcome save(const std::string& name, const std::string& kind,
                         const std::string& content) {
    return call("SaveExportFile", json::array({name, kind, content}).dump());
  }
};

TEST_F(ExportsTest, WritesTheBytesWhereTheUserChoseAndAddsTheExtension) {
  const std::string csv = "\xEF\xBB\xBFName\r\n'=HYPERLINK(1)\r\n";
  shell.queueDialogAnswer({(dir / "calls").string()});
  auto saved = save("canceled-calls-2026-12-16.csv", "csv", base64(csv));
  ASSERT_TRUE(saved.ok()) << saved.text;
  EXPECT_EQ(saved.text, json((dir / "calls.csv").string()).dump());
  EXPECT_EQ(readAll(dir / "calls.csv"), csv);
  EXPECT_FALSE(fs::exists(dir / "calls.csv.part"));

  // Cancelling writes nothing and answers "".
  EXPECT_EQ(save("x.xlsx", "xlsx", base64("PK")).text, "\"\"");
}

TEST_F(ExportsTest, RefusesBadInputBeforeAnyDialog) {
  shell.queueDialogAnswer({(dir / "never.csv").string()});
  EXPECT_EQ(save("a.csv", "exe", base64("x")).text, "unknown export kind: use csv or xlsx");
  EXPECT_EQ(save("a.csv", "csv", "not base64!").text, "the export's content is not valid base64");
  EXPECT_FALSE(fs::exists(dir / "never.csv"));
}

TEST_F(ExportsTest, AFailedWriteLeavesNoFileUnderTheChosenName) {
  shell.queueDialogAnswer({(dir / "missing-folder" / "calls.csv").string()});
  auto saved = save("calls.csv", "csv", base64("a,b\r\n"));
  EXPECT_FALSE(saved.ok());
  EXPECT_FALSE(fs::exists(dir / "missing-folder"));
}

TEST(ExportNames, ThePageNameNeverPicksAFolder) {
  const struct {
    const char* in;
    const char* ext;
    const char* out;
  } cases[] = {
      {"my-calls-2026-12-16.csv", ".csv", "my-calls-2026-12-16.csv"},
      {"../../etc/passwd", ".csv", "passwd.csv"},
      {"C:\\Windows\\evil.xlsx", ".xlsx", "evil.xlsx"},
      {"report.CSV", ".csv", "report.CSV"},
      {"  ", ".xlsx", "export.xlsx"},
      {"..", ".csv", "export.csv"},
      {"a\x01:b*?.csv", ".csv", "ab.csv"},
  };
  for (const auto& c : cases) EXPECT_EQ(Exports::offeredName(c.in, c.ext), c.out) << c.in;
}

}  // namespace
}  // namespace qrv
