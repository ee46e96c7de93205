#pragma once
// The team chat over the comms service's REST paths: conversations, history pages, search,
// presence, the roster, read marks, attachment links and file uploads.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "app/core.hpp"
#include "areas/chat.hpp"

namespace qrv {

struct ChatConversation {
  std::string convoId;
  std::string peerId;
  std::string lastBody;
  std::string lastFrom;
  std::string lastAt;
  std::int64_t unread = 0;
};

struct ChatPage {
  std::vector<ChatMessage> messages;
  bool hasMore = false;
};

struct ChatPeer {
  std::string id;
  std::string name;
  std::string email;
  std::string role;
  std::string kind;
  std::string avatarUrl;
  bool online = false;
  std::vector<std::string> altIds;
};

class ChatHistoryArea {
 public:
  static constexpr std::int64_t kMaxFileBytes = 26'214'400;  // 25 MiB, that size included
  static constexpr std::size_t kMaxFiles = 5;

  explicit ChatHistoryArea(Core& core) : core_(core) {}

  // Bound methods.
  Result<std::vector<ChatConversation>> ChatConversations();
  Result<std::vector<ChatMessage>> ChatHistory(const std::string& peer, std::int64_t limit);
  Result<ChatPage> ChatHistoryPage(const std::string& peer, std::int64_t limit,
                                   const std::string& beforeCreatedAt,
                                   const std::string& beforeMsgId);
  Result<std::vector<ChatMessage>> ChatSearch(const std::string& q, const std::string& peer,
                                              std::int64_t limit);
  Result<std::vector<std::string>> ChatPresence();
  Result<std::vector<ChatPeer>> ChatRoster();
  Result<void> ChatMarkRead(const std::string& peer);
  Result<std::string> ChatAttachmentURL(const std::string& key);
  void ChatOpenAttachment(const std::string& url);
  Result<void> ChatSendFile(const std::string& to);
  Result<void> ChatSendFiles(const std::string& to);
  Result<void> ChatSendFilePaths(const std::string& to, const std::vector<std::string>& paths);

  // The paths of the latest drop onto the window (from the shell, never from the page).
  void noteDrop(const std::vector<std::string>& paths);
  void forgetDrop();

 private:
  // One upload of the files at `paths`; `single` words the size refusal for one chosen file.
  Result<void> upload(const std::string& to, const std::vector<std::string>& paths, bool single);
  Result<void> sendFromDialog(const std::string& to, bool multiple);

  Core& core_;
  mutable std::mutex dropMu_;
  std::vector<std::string> dropped_;  // guarded by dropMu_
};

}  // namespace qrv
