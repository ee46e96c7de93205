/*
 * Talks to the team chat's REST endpoints: it lists conversations, messages, presence and roster,
 * marks chats read, looks up and opens attachment links, and uploads files. The JSON calls all
 * pass through chatREST, which sends one request, turns a failed status into an error and decodes
 * the answer. Files come from a dialog or from paths dropped on the window; both routes meet in
 * upload, which opens and checks them, then streams them as one multipart body. The state guarded
 * here is the last drop's path list, under dropMu_: noteDrop must have recorded a path before
 * ChatSendFilePaths accepts it.
 */
#include "areas/chat_history.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "app/encoding.hpp"
#include "app/errors.hpp"
#include "app/log.hpp"
#include "app/strings.hpp"
#include "areas/comms_body.hpp"

namespace qrv {

namespace {

constexpr std::string_view kTeamChat = "the team chat";
constexpr std::string_view kSendingAttachment = "sending your attachment";
// The number is written out here while the checks use kMaxFiles, so a change to that limit must be
// made in this text too.
constexpr const char* kTooManyFiles = "You can send up to 5 files at once";
constexpr const char* kNotDropped =
    "Only files dropped onto the window can be sent this way. Drop them again or use Attach.";
// Uploads may take long on a slow line: they end when sending stalls, and the overall limit
// grows with the size (a minute, plus a second for every 32 KiB).
constexpr std::chrono::milliseconds kUploadStall{30000};
constexpr std::int64_t kUploadBytesPerSecond = 32 * 1024;

// An out-of-range limit is replaced by the fallback, not clamped: with max 200 and fallback 50,
// both 0 and 500 give 50, while 200 stays 200.
std::int64_t limitOr(std::int64_t limit, std::int64_t max, std::int64_t fallback) {
  return limit >= 1 && limit <= max ? limit : fallback;
}

// One request to a chat path; the answer decoded by `read`, or nothing for a void T.
template <class T, class F>
Result<T> chatREST(Core& core, const std::string& method, const std::string& path,
                   std::optional<std::string> body, F&& read) {
  if (trimSpace(core.commsBaseURL()).empty()) return Error{"comms url not set"};
  const bool isRead = method == "GET" || method == "HEAD";
  auto resp = core.comms(kTeamChat, CommsCall{method, path, std::move(body), isRead, true});
  if (!resp) return resp.error();
  const HttpResponse& r = resp.value();
  if (!isSuccess(r))
    return httpStatusError(r.status, kTeamChat, isRead,
                           "chat " + method + " " + path + ": " + std::to_string(r.status) + " " +
                               std::string(trimSpace(r.body)));
  // For a void T the decoding branch is not compiled, so the body of a successful answer is
  // ignored and the caller may pass nullptr as `read`.
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return decodeCommsBody<T>(r.body, std::forward<F>(read));
  }
}

std::vector<ChatMessage> readMessages(const RecordReader& r) {
  std::vector<ChatMessage> out;
  for (const RecordReader& m : r.objects("messages")) out.push_back(readChatMessage(m));
  return out;
}

// A path ending in a slash has an empty file name; the whole path then stands in, so error texts
// still name something.
std::string baseName(const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  return name.empty() ? path : name;
}

std::string quoted(const std::string& name) { return "\u201c" + name + "\u201d"; }

// A file opened for an upload, checked before any of it is read.
struct UploadFile {
  std::string name;
  // The size seen at the check. The part's length is fixed by it, even if the file changes
  // afterwards.
  std::int64_t size = 0;
  std::shared_ptr<std::FILE> file;
};

// Until fdopen succeeds the descriptor is closed by hand on every early return; after that the
// FILE owns it. `single` changes only the wording of the size error, which names the file when
// several are sent.
Result<UploadFile> openUploadFile(const std::string& path, bool single) {
  const std::string name = baseName(path);
  // Non-blocking, so a named pipe cannot hold the call; only regular files go further.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Error{quoted(name) + " could not be read: " + std::strerror(errno) + "."};
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Saved first, because close may overwrite errno before the message is built.
    const int err = errno;
    ::close(fd);
    return Error{quoted(name) + " could not be read: " + std::strerror(err) + "."};
  }
  // Opening a folder read-only succeeds on POSIX systems, so it has to be caught here to get its
  // own message.
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return Error{quoted(name) + " is a folder. Only files can be sent."};
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return Error{quoted(name) + " is not a file that can be sent."};
  }
  // A file of exactly kMaxFileBytes passes. The 25 MB in the two messages is plain text and must
  // be kept in step with the constant.
  if (st.st_size > ChatHistoryArea::kMaxFileBytes) {
    ::close(fd);
    if (single) return Error{"That file is larger than 25 MB. Files up to 25 MB can be sent."};
    return Error{quoted(name) + " is larger than 25 MB. Files up to 25 MB can be sent."};
  }
  std::FILE* f = ::fdopen(fd, "rb");
  if (!f) {
    const int err = errno;
    ::close(fd);
    return Error{quoted(name) + " could not be read: " + std::strerror(err) + "."};
  }
  // The deleter closes the file, and with it the descriptor, when the last copy of the pointer
  // goes.
  return UploadFile{name, static_cast<std::int64_t>(st.st_size),
                    std::shared_ptr<std::FILE>(f, [](std::FILE* p) { std::fclose(p); })};
}

// A file name inside a part's header: quotes and backslashes escaped, line breaks encoded,
// so no name can end the header early.
std::string headerFileName(const std::string& name) {
  // For example, a"b.txt becomes a\"b.txt, and a line feed becomes the three characters %0A.
  std::string out;
  for (const char c : name) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (c == '\r') {
      out += "%0D";
    } else if (c == '\n') {
      out += "%0A";
    } else {
      out += c;
    }
  }
  return out;
}

// The multipart body: literal pieces and whole files, in order.
struct Segment {
  // Used only when `file` is null; a segment with a file sends `size` bytes of that file and
  // ignores its text.
  std::string text;
  std::shared_ptr<std::FILE> file{};
  std::int64_t size = 0;
};

// Hands out the body piece by piece: a positive count is data, 0 is the end, and nullopt is a
// failure. One call never crosses a segment border, so with max 4096 a 120-byte header followed by
// a 10000-byte file comes out as 120, 4096, 4096 and 1808 bytes. Readers over the same segments
// share each FILE's position, so they must not be read in turns.
class MultipartReader {
 public:
  explicit MultipartReader(std::shared_ptr<const std::vector<Segment>> segments)
      : segments_(std::move(segments)) {}

  std::optional<std::size_t> operator()(char* out, std::size_t max) {
    while (index_ < segments_->size()) {
      const Segment& s = (*segments_)[index_];
      if (!s.file) {
        if (offset_ < s.text.size()) {
          const std::size_t n = std::min(max, s.text.size() - offset_);
          std::memcpy(out, s.text.data() + offset_, n);
          offset_ += n;
          return n;
        }
      } else if (static_cast<std::int64_t>(offset_) < s.size) {
        // An earlier reader may have left the shared FILE at its end, so each reader rewinds
        // before its first read.
        if (offset_ == 0 && std::fseek(s.file.get(), 0, SEEK_SET) != 0) return std::nullopt;
        // Capping at the recorded size keeps a file that has grown since the check from sending
        // more bytes than the announced total.
        const auto left = static_cast<std::size_t>(s.size - static_cast<std::int64_t>(offset_));
        const std::size_t n = std::fread(out, 1, std::min(max, left), s.file.get());
        if (n == 0) return std::nullopt;  // the file shrank since it was checked
        offset_ += n;
        return n;
      }
      // Reached when a segment is used up, and at once for an empty text or a zero-byte file, so
      // neither is mistaken for the end of the body.
      ++index_;
      offset_ = 0;
    }
    return std::size_t{0};
  }

 private:
  std::shared_ptr<const std::vector<Segment>> segments_;
  std::size_t index_ = 0;
  // Bytes already handed out from the current segment, not from the whole body.
  std::size_t offset_ = 0;
};

}  // namespace

Result<std::vector<ChatConversation>> ChatHistoryArea::ChatConversations() {
  return chatREST<std::vector<ChatConversation>>(
      core_, "GET", "/api/attorney-chat/conversations", std::nullopt, [](const RecordReader& r) {
        std::vector<ChatConversation> out;
        // The values fill ChatConversation by position, so their order must follow its fields.
        for (const RecordReader& c : r.objects("conversations"))
          out.push_back({c.str("convoId"), c.str("peerId"), c.str("lastBody"), c.str("lastFrom"),
                         c.str("lastAt"), c.integer("unread")});
        return out;
      });
}

Result<std::vector<ChatMessage>> ChatHistoryArea::ChatHistory(const std::string& peer,
                                                              std::int64_t limit) {
  // The limit is settled here so that the default is 50; ChatHistoryPage would choose 20. A value
  // already in 1 to 200 passes its second check unchanged. The page's hasMore flag is dropped.
  auto page = ChatHistoryPage(peer, limitOr(limit, 200, 50), "", "");
  if (!page) return page.error();
  return std::move(page.value().messages);
}

Result<ChatPage> ChatHistoryArea::ChatHistoryPage(const std::string& peer, std::int64_t limit,
                                                  const std::string& beforeCreatedAt,
                                                  const std::string& beforeMsgId) {
  const std::string who(trimSpace(peer));
  if (who.empty()) return Error{"peer required"};
  std::string path = "/api/attorney-chat/messages?peer=" + queryEscape(who) +
                     "&limit=" + std::to_string(limitOr(limit, 200, 20));
  // The cursor needs both halves, time and message id. If either is empty, neither is sent and the
  // request carries no cursor.
  if (!beforeCreatedAt.empty() && !beforeMsgId.empty())
    path += "&beforeCreatedAt=" + queryEscape(beforeCreatedAt) +
            "&beforeMsgId=" + queryEscape(beforeMsgId);
  return chatREST<ChatPage>(core_, "GET", path, std::nullopt, [](const RecordReader& r) {
    return ChatPage{readMessages(r), r.boolean("hasMore")};
  });
}

Result<std::vector<ChatMessage>> ChatHistoryArea::ChatSearch(const std::string& q,
                                                             const std::string& peer,
                                                             std::int64_t limit) {
  const std::string query(trimSpace(q));
  // A blank query is an empty result, not an error, and costs no request.
  if (query.empty()) return std::vector<ChatMessage>{};
  std::string path = "/api/attorney-chat/search?q=" + queryEscape(query) +
                     "&limit=" + std::to_string(limitOr(limit, 100, 50));
  const std::string who(trimSpace(peer));
  if (!who.empty()) path += "&peer=" + queryEscape(who);
  return chatREST<std::vector<ChatMessage>>(core_, "GET", path, std::nullopt, readMessages);
}

Result<std::vector<std::string>> ChatHistoryArea::ChatPresence() {
  return chatREST<std::vector<std::string>>(
      core_, "GET", "/api/attorney-chat/presence", std::nullopt,
      [](const RecordReader& r) { return r.strings("online"); });
}

Result<std::vector<ChatPeer>> ChatHistoryArea::ChatRoster() {
  return chatREST<std::vector<ChatPeer>>(
      core_, "GET", "/api/chat/roster", std::nullopt, [](const RecordReader& r) {
        std::vector<ChatPeer> out;
        // Filled by position as well: the order must match ChatPeer's fields.
        for (const RecordReader& p : r.objects("peers"))
          out.push_back({p.str("id"), p.str("name"), p.str("email"), p.str("role"), p.str("kind"),
                         p.str("avatarUrl"), p.boolean("online"), p.strings("altIds")});
        return out;
      });
}

Result<void> ChatHistoryArea::ChatMarkRead(const std::string& peer) {
  const std::string who(trimSpace(peer));
  if (who.empty()) return Error{"peer required"};
  // The default handler throws on invalid UTF-8; `replace` puts the replacement character there
  // instead, so a malformed peer cannot raise an exception here.
  const std::string body = Json{{"peer", who}}.dump(-1, ' ', false, Json::error_handler_t::replace);
  return chatREST<void>(core_, "POST", "/api/attorney-chat/read", body, nullptr);
}

Result<std::string> ChatHistoryArea::ChatAttachmentURL(const std::string& key) {
  const std::string k(trimSpace(key));
  if (k.empty()) return Error{"key required"};
  return chatREST<std::string>(core_, "GET", "/api/attorney-chat/attachment?key=" + queryEscape(k),
                               std::nullopt, [](const RecordReader& r) { return r.str("url"); });
}

void ChatHistoryArea::ChatOpenAttachment(const std::string& url) {
  const std::string u(trimSpace(url));
  if (u.empty()) return;
  // Only web links leave the app; anything else (file:, javascript:, custom schemes) could run
  // or open something on this computer.
  if (auto problem = shell::externalURLProblem(u)) {
    log::logf("[chat] an attachment link was not opened: %s", problem->c_str());
    return;
  }
  (void)core_.openExternalURL(u);
}

Result<void> ChatHistoryArea::ChatSendFile(const std::string& to) {
  return sendFromDialog(to, false);
}

Result<void> ChatHistoryArea::ChatSendFiles(const std::string& to) {
  return sendFromDialog(to, true);
}

Result<void> ChatHistoryArea::sendFromDialog(const std::string& to, bool multiple) {
  // Checked before the dialog opens, so nobody picks files that then have no recipient.
  if (trimSpace(to).empty()) return Error{"recipient required"};
  shell::OpenFileOptions options;
  options.title = multiple ? "Share files" : "Share a file";
  options.multiple = multiple;
  options.filters = {
      {"Documents & Images",
       "*.pdf;*.png;*.jpg;*.jpeg;*.gif;*.webp;*.doc;*.docx;*.xls;*.xlsx;*.txt;*.csv;*.heic"},
      {"All files", "*.*"}};
  auto chosen = core_.openFileDialog(options);
  if (!chosen) return chosen.error();
  std::vector<std::string> paths;
  for (const auto& p : chosen.value())
    if (!trimSpace(p).empty()) paths.push_back(p);
  // Choosing nothing counts as success: no upload and no error.
  if (paths.empty()) return {};
  // Keeps the single-file call to one file even if the dialog returns more; the list is known not
  // to be empty here.
  if (!multiple) paths.resize(1);
  if (paths.size() > kMaxFiles) return Error{kTooManyFiles};
  return upload(to, paths, !multiple);
}

Result<void> ChatHistoryArea::ChatSendFilePaths(const std::string& to,
                                                const std::vector<std::string>& paths) {
  if (trimSpace(to).empty()) return Error{"recipient required"};
  std::vector<std::string> kept;
  for (const auto& p : paths)
    if (!trimSpace(p).empty()) kept.push_back(p);
  if (kept.empty()) return {};
  if (kept.size() > kMaxFiles) return Error{kTooManyFiles};
  {
    // The page names files only by their paths: it may send what the user dropped, and
    // nothing else on this computer.
    std::lock_guard lock(dropMu_);
    // Paths are compared as exact strings, and one unknown path refuses the whole call before
    // anything is opened. The list survives a send, so the same drop can be sent again after a
    // failed upload. The lock ends with this block and is not held during the upload.
    for (const auto& p : kept)
      if (std::find(dropped_.begin(), dropped_.end(), p) == dropped_.end())
        return Error{kNotDropped};
  }
  return upload(to, kept, false);
}

void ChatHistoryArea::noteDrop(const std::vector<std::string>& paths) {
  std::lock_guard lock(dropMu_);
  // Replaces the list instead of adding to it, so paths from an earlier drop are no longer
  // accepted unless they are in the new one.
  dropped_ = paths;
}

void ChatHistoryArea::forgetDrop() {
  std::lock_guard lock(dropMu_);
  dropped_.clear();
}

Result<void> ChatHistoryArea::upload(const std::string& to, const std::vector<std::string>& paths,
                                     bool single) {
  // Every file is opened and checked before any byte is sent.
  std::vector<UploadFile> files;
  // One bad file ends the whole send; those already opened are closed as `files` is destroyed.
  for (const auto& p : paths) {
    auto f = openUploadFile(p, single);
    if (!f) return f.error();
    files.push_back(std::move(f.value()));
  }
  if (trimSpace(core_.commsBaseURL()).empty()) return Error{"comms url not set"};
  // The 24 bytes become 48 hex digits. The boundary must not occur inside any file, and a random
  // one this long makes that practically impossible without scanning the contents.
  const auto random = randomBytes(24);
  if (!random) return Error{"no random source for the upload"};
  std::string boundary;
  for (const unsigned char c : *random) boundary += strprintf("%02x", c);

  auto segments = std::make_shared<std::vector<Segment>>();
  segments->push_back({"--" + boundary + "\r\nContent-Disposition: form-data; name=\"to\"\r\n\r\n" +
                       std::string(trimSpace(to))});
  for (const auto& f : files) {
    // The leading line break belongs to the boundary and ends the part before it, so no extra
    // bytes are added to the recipient or to a file.
    segments->push_back(
        {"\r\n--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
         headerFileName(f.name) + "\"\r\nContent-Type: application/octet-stream\r\n\r\n"});
    segments->push_back({"", f.file, f.size});
  }
  segments->push_back({"\r\n--" + boundary + "--\r\n"});
  // Must equal exactly what MultipartReader produces, so files count with their recorded size and
  // texts with their byte length.
  std::int64_t size = 0;
  for (const auto& s : *segments)
    size += s.file ? s.size : static_cast<std::int64_t>(s.text.size());

  CommsUpload up;
  up.path = "/api/attorney-chat/upload";
  up.contentType = "multipart/form-data; boundary=" + boundary;
  up.size = size;
  std::shared_ptr<const std::vector<Segment>> shared = segments;
  // Each call starts a new reader at the first segment. The captured pointer keeps the segments,
  // and so the open files, alive as long as the callback or a reader exists.
  up.openBody = [shared]() -> HttpRequest::BodyReader { return MultipartReader(shared); };
  up.stallLimit = kUploadStall;
  // In milliseconds: a body of 3276800 bytes gets 60000 + 100000, or 160 seconds. Multiplying
  // before dividing keeps fractions of a second for small bodies.
  up.totalLimit = std::chrono::milliseconds(60000 + size * 1000 / kUploadBytesPerSecond);
  up.bareToken = true;
  auto resp = core_.commsUpload(kSendingAttachment, up);
  if (!resp) return resp.error();
  if (!isSuccess(resp.value()))
    return httpStatusError(resp.value().status, kSendingAttachment, false,
                           "upload failed: " + std::to_string(resp.value().status) + " " +
                               std::string(trimSpace(resp.value().body)));
  return {};
}

}  // namespace qrv
