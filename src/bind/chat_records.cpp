// The team chat's records as the page receives them; members marked optional are left out when
// empty or zero.
#include "bind/records.hpp"

namespace qrv::bind {

namespace {

// Emptiness is the only test, so a reader can't tell a value that was never set from one set to
// "".
void putIf(ordered_json& out, const char* key, const std::string& value) {
  if (!value.empty()) out[key] = value;
}

}  // namespace

// `size` is written even when 0, unlike `attachmentSize` in a message.
ordered_json toJson(const ChatAttachment& a) {
  ordered_json out = {{"key", a.key}, {"name", a.name}, {"size", a.size}, {"type", a.type}};
  putIf(out, "url", a.url);
  return out;
}

// The first six members are written whatever they hold; the rest are appended in this order when
// set.
ordered_json toJson(const ChatMessage& m) {
  ordered_json out = {{"msgId", m.msgId}, {"convoId", m.convoId}, {"from", m.from},
                      {"to", m.to},       {"body", m.body},       {"createdAt", m.createdAt}};
  putIf(out, "format", m.format);
  putIf(out, "replyToMsgId", m.replyToMsgId);
  putIf(out, "replyToFrom", m.replyToFrom);
  putIf(out, "replyToSnippet", m.replyToSnippet);
  putIf(out, "forwardedFrom", m.forwardedFrom);
  putIf(out, "groupTitle", m.groupTitle);
  // The list and the single `attachment…` members below are tested independently, so a message may
  // carry both, either or neither.
  if (!m.attachments.empty()) out["attachments"] = toJson(m.attachments);
  putIf(out, "attachmentKey", m.attachmentKey);
  putIf(out, "attachmentName", m.attachmentName);
  if (m.attachmentSize != 0) out["attachmentSize"] = m.attachmentSize;
  putIf(out, "attachmentType", m.attachmentType);
  putIf(out, "attachmentUrl", m.attachmentUrl);
  return out;
}

// `unread` stays in the record when it is 0 or false, so it can be read without a test for the
// key.
ordered_json toJson(const ChatConversation& c) {
  return ordered_json{{"convoId", c.convoId},   {"peerId", c.peerId}, {"lastBody", c.lastBody},
                      {"lastFrom", c.lastFrom}, {"lastAt", c.lastAt}, {"unread", c.unread}};
}

// An empty page still has both members, and `hasMore` is copied, not worked out from the number of
// messages.
ordered_json toJson(const ChatPage& p) {
  return ordered_json{{"messages", toJson(p.messages)}, {"hasMore", p.hasMore}};
}

ordered_json toJson(const ChatPeer& p) {
  return ordered_json{{"id", p.id},         {"name", p.name},    {"email", p.email},
                      {"role", p.role},     {"kind", p.kind},    {"avatarUrl", p.avatarUrl},
                      {"online", p.online}, {"altIds", p.altIds}};
}

}  // namespace qrv::bind
