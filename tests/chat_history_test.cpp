// The team chat's REST side: history, search, presence, roster, read marks, attachment links,
// uploads and the file dialogs.
#include <gtest/gtest.h>

#include <fnmatch.h>
#include <sys/stat.h>

#include <filesystem>

#include "app/errors.hpp"
#include "support/area_fixture.hpp"

namespace qrv {
namespace {

using namespace test;
using Status = bind::CallOutcome::Status;

class ChatHistoryTest : public AreaTest {
 protected:
  void SetUp() override {
    AreaTest::SetUp();
    signIn();
    answerComms("/api/attorney-chat/messages", R"({"messages":[],"hasMore":false})");
    answerComms("/api/attorney-chat/search", R"({"messages":[]})");
    answerComms("/api/attorney-chat/upload", R"({"message":{}})");
  }
  std::string lastPath(const std::string& prefix) const {
    auto reqs = commsRequests(prefix);
    return reqs.empty() ? std::string() : reqs.back().path;
  }
  std::string file(const std::string& name, std::size_t bytes, char fill = 'x') {
    const auto p = dir.path() / name;
    writeFile(p, std::string(bytes, fill));
    return p.string();
  }
  // Calls ChatSendFilePaths as the page would, after the shell reported the drop.
  bind::CallOutcome sendDropped(const std::vector<std::string>& paths, bool drop = true) {
    if (drop) app->OnFilesDropped(paths);
    return call("ChatSendFilePaths", json::array({"u2", paths}).dump());
  }
  std::size_t uploads() const { return commsRequests("/api/attorney-chat/upload").size(); }

  TempDir dir;
};

TEST_F(ChatHistoryTest, RequestsCarryTheBareTokenAndEncodeEveryQueryValue) {
  struct Case {
    const char* method;
    const char* args;
    std::string path;
  };
  const std::string hist = "/api/attorney-chat/messages?peer=p1&limit=";
  const std::string search = "/api/attorney-chat/search?q=";
  const Case cases[] = {
      {"ChatHistoryPage", R"([" p1 ",0,"",""])", hist + "20"},
      {"ChatHistoryPage", R"(["p1",-3,"",""])", hist + "20"},
      {"ChatHistoryPage", R"(["p1",500,"",""])", hist + "20"},
      {"ChatHistoryPage", R"(["p1",200,"",""])", hist + "200"},
      {"ChatHistoryPage", R"(["p1",20,"2025-01-02T03:04:05+01:00",""])", hist + "20"},
      {"ChatHistoryPage", R"(["p1",20,"2025-01-02T03:04:05+01:00","m 1"])",
       hist + "20&beforeCreatedAt=2025-01-02T03%3A04%3A05%2B01%3A00&beforeMsgId=m%201"},
      {"ChatHistory", R"(["p1",0])", hist + "50"},
      {"ChatHistory", R"(["p1",500])", hist + "50"},
      {"ChatHistory", R"(["p1",200])", hist + "200"},
      {"ChatSearch", R"([" a&b #c 100% é ","",0])",
       search + "a%26b%20%23c%20100%25%20%C3%A9&limit=50"},
      {"ChatSearch", R"(["x","",101])", search + "x&limit=50"},
      {"ChatSearch", R"(["x"," p&2 ",100])", search + "x&limit=100&peer=p%262"},
  };
  for (const Case& c : cases) {
    auto out = call(c.method, c.args);
    ASSERT_TRUE(out.ok()) << c.args << ": " << out.text;
    const std::string prefix = c.path.substr(0, c.path.find('?'));
    EXPECT_EQ(lastPath(prefix), c.path) << c.method << c.args;
  }
  const auto sent = commsRequests("/api/attorney-chat/");
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back().header("authorization"), app->session().jwt);

  // A blank search asks nothing.
  const std::size_t before = commsRequests("/api/attorney-chat/search").size();
  EXPECT_EQ(call("ChatSearch", R"(["   ","",10])").text, "[]");
  EXPECT_EQ(commsRequests("/api/attorney-chat/search").size(), before);

  answerComms("/api/attorney-chat/read", "{}");
  ASSERT_TRUE(call("ChatMarkRead", R"([" p1 "])").ok());
  const auto read = commsRequests("/api/attorney-chat/read");
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].method, "POST");
  EXPECT_EQ(read[0].body, R"({"peer":"p1"})");
  EXPECT_EQ(read[0].header("content-type"), "application/json");

  EXPECT_EQ(call("ChatHistoryPage", R"(["  ",20,"",""])").text, "peer required");
  EXPECT_EQ(call("ChatHistory", R"([" ",20])").text, "peer required");
  EXPECT_EQ(call("ChatMarkRead", R"([""])").text, "peer required");
  EXPECT_EQ(call("ChatAttachmentURL", R"([" "])").text, "key required");
}

TEST_F(ChatHistoryTest, AnswersBecomeRecordsWithEmptyMembersLeftOut) {
  answerComms("/api/attorney-chat/messages",
              R"({"messages":[{"msgId":"m1","from":"a","body":"hi","createdAt":"t",
                  "attachments":[{"key":"k","name":"a.pdf","size":3,"type":"application/pdf"}],
                  "unknown":true},{}],"hasMore":true})");
  EXPECT_EQ(
      call("ChatHistoryPage", R"(["p1",20,"",""])").text,
      R"({"messages":[{"msgId":"m1","convoId":"","from":"a","to":"","body":"hi","createdAt":"t",)"
      R"("attachments":[{"key":"k","name":"a.pdf","size":3,"type":"application/pdf"}]},)"
      R"({"msgId":"","convoId":"","from":"","to":"","body":"","createdAt":""}],"hasMore":true})");
  answerComms("/api/attorney-chat/conversations",
              R"({"conversations":[{"convoId":"c","peerId":"p","lastBody":"b","unread":2}]})");
  EXPECT_EQ(
      call("ChatConversations", "[]").text,
      R"([{"convoId":"c","peerId":"p","lastBody":"b","lastFrom":"","lastAt":"","unread":2}])");
  answerComms("/api/chat/roster",
              R"({"peers":[{"id":"p","name":"P","kind":"support","online":true}]})");
  EXPECT_EQ(
      call("ChatRoster", "[]").text,
      R"([{"id":"p","name":"P","email":"","role":"","kind":"support","avatarUrl":"","online":true,"altIds":[]}])");
  answerComms("/api/attorney-chat/presence", R"({"online":["a","b"]})");
  EXPECT_EQ(call("ChatPresence", "[]").text, R"(["a","b"])");
  answerComms("/api/attorney-chat/attachment", R"({"url":"https://files/x"})");
  EXPECT_EQ(call("ChatAttachmentURL", R"(["chat/1/a b.pdf"])").text, R"("https://files/x")");
  EXPECT_EQ(lastPath("/api/attorney-chat/attachment"),
            "/api/attorney-chat/attachment?key=chat%2F1%2Fa%20b.pdf");

  // An answer of the wrong shape fails plainly.
  answerComms("/api/attorney-chat/presence", R"({"online":"a"})");
  auto bad = areas().chatHistory.ChatPresence();
  ASSERT_FALSE(bad.ok());
  EXPECT_FALSE(bad.error().user);
  answerComms("/api/attorney-chat/presence", "<html>");
  EXPECT_FALSE(areas().chatHistory.ChatPresence().ok());
}

TEST_F(ChatHistoryTest, FailingStatusesBecomeUserErrorsForTheTeamChat) {
  struct Case {
    int status;
    ErrorKind kind;
  };
  for (const Case c : {Case{401, ErrorKind::Auth}, Case{403, ErrorKind::Permission},
                       Case{404, ErrorKind::Unknown}, Case{503, ErrorKind::Server}}) {
    answerComms("/api/attorney-chat/conversations", " nope ", c.status);
    auto r = areas().chatHistory.ChatConversations();
    ASSERT_FALSE(r.ok());
    ASSERT_TRUE(r.error().user) << c.status;
    EXPECT_EQ(r.error().user->kind, c.kind) << c.status;
    EXPECT_EQ(r.error().user->raw,
              "chat GET /api/attorney-chat/conversations: " + std::to_string(c.status) + " nope");
  }
  answerComms("/api/attorney-chat/conversations", "", 403);
  const std::string text = call("ChatConversations", "[]").text;
  EXPECT_EQ(
      text.rfind(messageFor(ErrorKind::Permission, "the team chat", true).text + " (ref QRV-", 0),
      0u)
      << text;
}

TEST(ChatHistoryNoComms, NothingIsSentWithoutTheCommsURL) {
  ScopedEnv env;
  env.set("QRV_COMMS_URL", "ftp://nowhere");
  auto app = App::NewApp();
  EXPECT_EQ(app->areas().chatHistory.ChatConversations().error().text, "comms url not set");
  EXPECT_EQ(app->areas().chatHistory.ChatMarkRead("p").error().text, "comms url not set");
}

TEST_F(ChatHistoryTest, OnlyDroppedFilesAreSentAndEachIsCheckedBeforeAnythingIsRead) {
  const std::string a = file("a.pdf", 10), b = file("b.png", 10);
  // A path the page names but the user never dropped: refused, nothing read or sent.
  app->OnFilesDropped({a});
  auto refused = call("ChatSendFilePaths", json::array({"u2", {a, "/etc/passwd"}}).dump());
  EXPECT_NE(refused.text.find("Only files dropped onto the window"), std::string::npos);
  EXPECT_EQ(call("ChatSendFilePaths", json::array({"u2", {b}}).dump()).text, refused.text);
  EXPECT_EQ(uploads(), 0u);

  struct Case {
    std::vector<std::string> paths;
    std::string error;  // "" for a sent upload
  };
  const std::string limit = file("limit.bin", 26'214'400);
  const std::string over = file("over.bin", 26'214'401);
  std::filesystem::create_directory(dir.path() / "folder");
  const std::string folder = (dir.path() / "folder").string();
  const std::string six[] = {file("1", 1), file("2", 1), file("3", 1),
                             file("4", 1), file("5", 1), file("6", 1)};
  const Case cases[] = {
      {{limit}, ""},
      {{a, b, over, six[0]},
       "\u201cover.bin\u201d is larger than 25 MB. Files up to 25 MB can be sent."},
      {{six[0], six[1], six[2], six[3], six[4], six[5]}, "You can send up to 5 files at once"},
      {{six[0], " ", six[1], "", six[2], six[3], six[4]}, ""},
      {{folder}, "\u201cfolder\u201d is a folder. Only files can be sent."},
      {{a, (dir.path() / "gone.pdf").string()},
       "\u201cgone.pdf\u201d could not be read: No such file or directory."},
      {{"  "}, ""},
  };
  for (const Case& c : cases) {
    const std::size_t before = uploads();
    auto out = sendDropped(c.paths);
    if (c.error.empty()) {
      EXPECT_TRUE(out.ok()) << out.text;
    } else {
      EXPECT_EQ(out.text, c.error);
      EXPECT_EQ(uploads(), before) << c.error;
    }
  }
  EXPECT_EQ(uploads(), 2u);  // the blank-only drop sends nothing
  // Only the latest drop counts; it may be sent more than once.
  EXPECT_NE(sendDropped({a}, false).text.find("Only files dropped"), std::string::npos);
  EXPECT_EQ(sendDropped({a}).status, Status::Ok);
  EXPECT_EQ(sendDropped({a}, false).status, Status::Ok);
  EXPECT_EQ(call("ChatSendFilePaths", R"([" ",["x"]])").text, "recipient required");
  app->Logout();
  EXPECT_NE(sendDropped({a}, false).text.find("Only files dropped"), std::string::npos);
}

TEST_F(ChatHistoryTest, UploadsStreamOneMultipartBodyOnceWithoutExpectContinue) {
  const std::string big = file("big report \"v2\".pdf", 3u << 20, 'b');
  const std::string small = file("note.txt", 5, 's');
  ASSERT_TRUE(sendDropped({big, small}).ok());
  auto sent = commsRequests("/api/attorney-chat/upload");
  ASSERT_EQ(sent.size(), 1u);
  const FakeRequest& r = sent[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.header("authorization"), app->session().jwt);
  EXPECT_EQ(r.header("expect"), "");
  const std::string type = r.header("content-type");
  ASSERT_EQ(type.rfind("multipart/form-data; boundary=", 0), 0u) << type;
  const std::string boundary = type.substr(type.find('=') + 1);
  const std::string expected =
      "--" + boundary + "\r\nContent-Disposition: form-data; name=\"to\"\r\n\r\nu2\r\n--" +
      boundary +
      "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"big report "
      "\\\"v2\\\".pdf\"\r\n"
      "Content-Type: application/octet-stream\r\n\r\n" +
      std::string(3u << 20, 'b') + "\r\n--" + boundary +
      "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"note.txt\"\r\n"
      "Content-Type: application/octet-stream\r\n\r\nsssss\r\n--" +
      boundary + "--\r\n";
  EXPECT_TRUE(r.body == expected) << r.body.substr(0, 400);

  // A failure after the body went out is reported, and the upload is not sent again.
  gw.on("/api/attorney-chat/upload",
        [](const json&, const FakeRequest&) { return FakeReply::drop(); });
  auto dropped = sendDropped({small});
  EXPECT_FALSE(dropped.ok());
  EXPECT_EQ(uploads(), 2u);
  answerComms("/api/attorney-chat/upload", "too big", 413);
  auto refusedUpload = areas().chatHistory.ChatSendFilePaths("u2", {small});
  ASSERT_FALSE(refusedUpload.ok());
  ASSERT_TRUE(refusedUpload.error().user);
  EXPECT_EQ(refusedUpload.error().user->raw, "upload failed: 413 too big");
  EXPECT_EQ(uploads(), 3u);
}

TEST_F(ChatHistoryTest, DialogsPickFilesAndCancellingSendsNothing) {
  EXPECT_EQ(call("ChatSendFile", R"([" "])").text, "recipient required");
  EXPECT_EQ(call("ChatSendFiles", R"(["u2"])").text, "null");  // cancelled
  shell.queueDialogAnswer({file("one.pdf", 4)});
  EXPECT_TRUE(call("ChatSendFile", R"(["u2"])").ok());
  shell.queueDialogAnswer({file("big.bin", 26'214'401)});
  EXPECT_EQ(call("ChatSendFile", R"(["u2"])").text,
            "That file is larger than 25 MB. Files up to 25 MB can be sent.");
  EXPECT_EQ(uploads(), 1u);

  auto bare = App::NewApp();
  EXPECT_EQ(bare->areas().chatHistory.ChatSendFiles("u2").error().text, "app not ready");
}

TEST_F(ChatHistoryTest, OnlyWebLinksAreOpened) {
  for (const char* url :
       {"https://files.example/a.pdf", "http://127.0.0.1:1/x", "  ", "", "file:///etc/passwd",
        "javascript:alert(1)", "smb://host/share", "HTTPS://host/x", "https://"})
    ASSERT_TRUE(call("ChatOpenAttachment", json::array({url}).dump()).ok()) << url;
  EXPECT_EQ(shell.openedURLs(),
            (std::vector<std::string>{"https://files.example/a.pdf", "http://127.0.0.1:1/x",
                                      "HTTPS://host/x"}));
}

TEST(FileDialogPatterns, AllFilesMatchesEveryNameAndExtensionsAnyCase) {
  auto matches = [](const std::string& pattern, const char* name) {
    for (const auto& glob : shell::dialogPatterns(pattern))
      if (::fnmatch(glob.c_str(), name, 0) == 0) return true;
    return false;
  };
  const std::string docs = "*.pdf;*.png;*.jpeg; *.heic";
  for (const char* name : {"a.pdf", "A.PDF", "scan.Pdf", "photo.HEIC", "x.JpEg"})
    EXPECT_TRUE(matches(docs, name)) << name;
  for (const char* name : {"a.pdfx", "README", "a.doc"}) EXPECT_FALSE(matches(docs, name)) << name;
  for (const char* name : {"README", "a.pdf", ".env", "Makefile"})
    EXPECT_TRUE(matches("*.*", name)) << name;
}

}  // namespace
}  // namespace qrv
