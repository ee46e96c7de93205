#pragma once
// The team chat's live connection: one WebSocket per signed-in user, kept open by a background
// loop that reconnects with growing, jittered waits; what arrives becomes "chat:message",
// "chat:read" and "chat:status" events, and text messages go out over the same socket.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/core.hpp"
#include "app/record.hpp"

namespace qrv {

class ChatSocket;

struct ChatSendOptions {
  std::string format;
  std::string replyToMsgId;
  std::string replyToFrom;
  std::string replyToSnippet;
  std::string forwardedFrom;
};

struct ChatAttachment {
  std::string key;
  std::string name;
  std::int64_t size = 0;
  std::string type;
  std::string url;
};

struct ChatMessage {
  std::string msgId;
  std::string convoId;
  std::string from;
  std::string to;
  std::string body;
  std::string createdAt;
  std::string format;
  std::string replyToMsgId;
  std::string replyToFrom;
  std::string replyToSnippet;
  std::string forwardedFrom;
  std::string groupTitle;
  std::vector<ChatAttachment> attachments;
  std::string attachmentKey;
  std::string attachmentName;
  std::int64_t attachmentSize = 0;
  std::string attachmentType;
  std::string attachmentUrl;
};

// A message as the service sends it, on the socket or in a REST answer.
ChatMessage readChatMessage(const RecordReader& r);

// What one incoming text frame amounts to.
struct ChatFrame {
  enum class Kind { Message, Read, ServerError, Ignored };
  Kind kind = Kind::Ignored;
  // The event's payload (Message, Read), or the text to log (ServerError, Ignored).
  std::string text;
};
ChatFrame decodeChatFrame(std::string_view text);

// The outgoing frame of one text message.
std::string chatSendFrame(const std::string& to, const std::string& body,
                          const ChatSendOptions& opts);

struct ChatTimings {
  std::chrono::milliseconds firstDelay{1000};
  std::chrono::milliseconds maxDelay{32000};
  // A connection that lived this long is redialled at once, and the waits start over.
  std::chrono::milliseconds lived{30000};
  // How often a loop without a token or comms URL looks again.
  std::chrono::milliseconds noSessionWait{2000};
  std::chrono::milliseconds handshake{45000};
  std::chrono::milliseconds idle{75000};
  std::chrono::milliseconds write{5000};
  std::chrono::milliseconds close{1000};
  // Off, the loop waits as if there were no session (tests of other areas, whose fake servers
  // are no chat service).
  bool dial = true;
};

// The waits between dials. Each wait is the current delay scaled by a jitter between 0.75 and
// 1.25 (`unit` in [0, 1) picks it), so that many clients dropped together do not return
// together.
class ChatBackoff {
 public:
  explicit ChatBackoff(const ChatTimings& t) : t_(t), delay_(t.firstDelay) {}
  // After a dial that failed: the current delay, which then doubles up to the cap.
  std::chrono::milliseconds afterDialFailure(double unit);
  // After a connection ended. One that lived long enough is redialled at once; one that got a
  // frame starts the waits over; one that did neither (accepted and closed at once) waits and
  // grows like a failed dial, so a server that does that cannot cause a tight loop.
  std::chrono::milliseconds afterConnection(std::chrono::milliseconds lived, bool gotFrame,
                                            double unit);

 private:
  ChatTimings t_;
  std::chrono::milliseconds delay_;
};

class Chat {
 public:
  explicit Chat(Core& core);
  ~Chat();
  Chat(const Chat&) = delete;
  Chat& operator=(const Chat&) = delete;

  // Bound methods.
  std::string ChatMe() const;
  Result<void> ChatSend(const std::string& to, const std::string& body);
  Result<void> ChatSendMessage(const std::string& to, const std::string& body,
                               const ChatSendOptions& opts);
  void CloseChat();

  // The session's hooks. `epoch` is the session the subject belongs to: news of a session that
  // has already been replaced or ended changes nothing.
  void setIdentity(const std::string& subject, std::uint64_t epoch);
  // Sign-out of session `epoch`: the connection closes and the identity is forgotten, unless
  // a later session already owns the chat.
  void endSession(std::uint64_t epoch);

  // Shorter waits for tests; takes effect at the next start.
  void setTimings(const ChatTimings& timings);

  // The socket URL for a comms base URL: https becomes wss, http ws; the token rides in the
  // query, where the service looks for it, besides the Authorization header.
  static std::string socketURL(std::string_view commsBase, std::string_view token);

 private:
  struct Loop {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  // Both under mu_.
  void startLocked();
  std::shared_ptr<ChatSocket> stopLocked();
  void loop(std::uint64_t generation, ChatTimings timings);
  // Emits when the loop `generation` is still the current one.
  void emitIfCurrent(std::uint64_t generation, const std::string& name, const std::string& payload);
  void onFrame(std::uint64_t generation, std::string text, const std::string& token);
  // Waits up to d, or until the loop is stopped or asked to redial.
  void pause(std::uint64_t generation, std::chrono::milliseconds d);

  Core& core_;
  mutable std::mutex mu_;
  std::condition_variable wake_;
  std::string me_;                    // guarded by mu_
  std::shared_ptr<ChatSocket> conn_;  // guarded by mu_; dialling or open
  bool connOpen_ = false;             // guarded by mu_
  bool started_ = false;              // guarded by mu_
  bool redialNow_ = false;            // guarded by mu_
  std::uint64_t generation_ = 0;      // guarded by mu_; changes at every start and stop
  std::uint64_t sessionEpoch_ = 0;    // guarded by mu_; the latest session heard of
  ChatTimings timings_;               // guarded by mu_
  std::vector<Loop> loops_;           // guarded by mu_
};

}  // namespace qrv
