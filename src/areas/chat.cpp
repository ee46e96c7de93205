/*
 * Keeps the attorney's chat connected from a background thread and passes its frames on as events.
 * setIdentity starts a loop that dials, runs the socket until it ends, waits as ChatBackoff says
 * and dials again; sends go straight to the open socket from the caller's thread. mu_ guards the
 * state both sides share. Each start and stop raises generation_, and a loop holding an older
 * number stays silent and returns at its next check. Sockets are closed and loops joined at
 * shutdown outside mu_, because the loop and its handlers take that lock themselves.
 */
#include "areas/chat.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <random>

#include "app/json_parse.hpp"
#include "app/log.hpp"
#include "app/scrub.hpp"
#include "app/strings.hpp"
#include "areas/chat_socket.hpp"

namespace qrv {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// With the default handler, dump throws on text that is not valid UTF-8; this one puts in the
// replacement character instead.
std::string dumpSafe(const Json& j) {
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A log line never carries the access token, in whatever form it appears.
std::string redact(std::string_view text, const std::string& token) {
  std::string out(text);
  if (!token.empty()) {
    // The token can stand in a text as it is or, inside the socket URL, in its query-escaped form,
    // so both are replaced.
    for (const std::string& form : {token, queryEscape(token)}) {
      for (auto pos = out.find(form); pos != std::string::npos; pos = out.find(form, pos))
        out.replace(pos, form.size(), "[redacted]");
    }
  }
  return scrubCause(out);
}

long long millis(milliseconds d) { return static_cast<long long>(d.count()); }

}  // namespace

ChatMessage readChatMessage(const RecordReader& r) {
  ChatMessage m;
  m.msgId = r.str("msgId");
  m.convoId = r.str("convoId");
  m.from = r.str("from");
  m.to = r.str("to");
  m.body = r.str("body");
  m.createdAt = r.str("createdAt");
  m.format = r.str("format");
  m.replyToMsgId = r.str("replyToMsgId");
  m.replyToFrom = r.str("replyToFrom");
  m.replyToSnippet = r.str("replyToSnippet");
  m.forwardedFrom = r.str("forwardedFrom");
  m.groupTitle = r.str("groupTitle");
  for (const RecordReader& a : r.objects("attachments"))
    m.attachments.push_back(
        {a.str("key"), a.str("name"), a.integer("size"), a.str("type"), a.str("url")});
  m.attachmentKey = r.str("attachmentKey");
  m.attachmentName = r.str("attachmentName");
  m.attachmentSize = r.integer("attachmentSize");
  m.attachmentType = r.str("attachmentType");
  m.attachmentUrl = r.str("attachmentUrl");
  return m;
}

// Turns one received text into the event to raise. Text that does not fit becomes Ignored with a
// reason for the log; nothing is reported as an error to the caller.
ChatFrame decodeChatFrame(std::string_view text) {
  using Kind = ChatFrame::Kind;
  auto parsed = parseJSON(text);
  if (!parsed || !parsed.value().is_object())
    return {Kind::Ignored, "a frame that is not a JSON object"};
  const Json& frame = parsed.value();
  const auto type = frame.find("type");
  if (type == frame.end() || !type->is_string()) return {Kind::Ignored, "a frame without a type"};
  const std::string& name = type->get_ref<const std::string&>();
  if (name == "message") {
    const auto m = frame.find("message");
    // A missing or null message is still passed on, as the JSON text null.
    if (m == frame.end() || m->is_null()) return {Kind::Message, "null"};
    // Passed on as received, once it is known to have the shape the screen relies on.
    RecordReader reader(*m);
    (void)readChatMessage(reader);
    // The struct read above is thrown away: the reading serves only to make the reader note a
    // member of the wrong shape.
    if (const auto& problem = reader.problem())
      return {Kind::Ignored, "a message frame that does not fit: " + *problem};
    // Read again keeping the members' order (the first reading bounded the nesting).
    const auto ordered = nlohmann::ordered_json::parse(text, nullptr, false);
    if (ordered.is_discarded()) return {Kind::Ignored, "a frame that is not a JSON object"};
    return {Kind::Message, ordered["message"].dump(
                               -1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)};
  }
  if (name == "read") {
    const auto convo = frame.find("convoId");
    if (convo != frame.end() && !convo->is_string() && !convo->is_null())
      return {Kind::Ignored, "a read frame whose convoId is not text"};
    const auto ordered = nlohmann::ordered_json::parse(text, nullptr, false);
    if (ordered.is_discarded()) return {Kind::Ignored, "a frame that is not a JSON object"};
    return {Kind::Read,
            ordered.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)};
  }
  if (name == "error") {
    const auto m = frame.find("message");
    // An error frame without a message still yields a text, so that the log line is not blank.
    if (m == frame.end()) return {Kind::ServerError, "<nil>"};
    return {Kind::ServerError, m->is_string() ? m->get<std::string>() : dumpSafe(*m)};
  }
  return {Kind::Ignored, ""};  // frame types of later versions of the service
}

std::string chatSendFrame(const std::string& to, const std::string& body,
                          const ChatSendOptions& opts) {
  nlohmann::ordered_json frame = {{"op", "send"}, {"to", to}, {"body", body}};
  if (!opts.format.empty()) frame["format"] = opts.format;
  // The quoted sender and snippet travel only along with a message id; without one they are
  // dropped even when set.
  if (!opts.replyToMsgId.empty()) {
    frame["replyToMsgId"] = opts.replyToMsgId;
    frame["replyToFrom"] = opts.replyToFrom;
    frame["replyToSnippet"] = opts.replyToSnippet;
  }
  if (!opts.forwardedFrom.empty()) frame["forwardedFrom"] = opts.forwardedFrom;
  return frame.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

namespace {

// Spreads a wait over 75% to 125% of its length, with `unit` from 0 to 1 picking the place: 1000
// ms becomes 750 at 0, 875 at 0.25 and 1250 at 1.
milliseconds jittered(milliseconds d, double unit) {
  const double scale = 0.75 + 0.5 * std::clamp(unit, 0.0, 1.0);
  return milliseconds(static_cast<milliseconds::rep>(static_cast<double>(d.count()) * scale));
}

}  // namespace

// The wait comes from the current delay, and only then is the delay doubled for next time. With a
// first delay of 1000 ms and a maximum of 5000, the delays run 1000, 2000, 4000, 5000, 5000.
// Jitter is applied after the cap, so a wait can exceed the maximum by a quarter.
milliseconds ChatBackoff::afterDialFailure(double unit) {
  const milliseconds wait = jittered(delay_, unit);
  delay_ = std::min(delay_ * 2, t_.maxDelay);
  return wait;
}

// A connection that lasted at least t_.lived is redialled at once. A shorter one that received
// something starts the delays over but still waits; one that received nothing keeps the grown
// delay, so a service that accepts and drops at once is dialled less and less often.
milliseconds ChatBackoff::afterConnection(milliseconds lived, bool gotFrame, double unit) {
  if (lived >= t_.lived) {
    delay_ = t_.firstDelay;
    return milliseconds(0);
  }
  if (gotFrame) delay_ = t_.firstDelay;
  return afterDialFailure(unit);
}

Chat::Chat(Core& core) : core_(core) {}

// The lock is released before joining, since a loop needs mu_ to see that it was stopped; joining
// under it would deadlock. The socket is closed first because the loop may be sitting in run().
Chat::~Chat() {
  std::shared_ptr<ChatSocket> open;
  std::vector<Loop> loops;
  {
    std::lock_guard lock(mu_);
    open = stopLocked();
    loops.swap(loops_);
  }
  if (open) open->close();
  for (auto& l : loops)
    if (l.thread.joinable()) l.thread.join();
}

// A running loop keeps the copy it was started with; new timings apply from the next start.
void Chat::setTimings(const ChatTimings& timings) {
  std::lock_guard lock(mu_);
  timings_ = timings;
}

std::string Chat::socketURL(std::string_view commsBase, std::string_view token) {
  std::string_view base = trimSpace(commsBase);
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  std::string url;
  // The scheme is matched in any letter case and swapped for its WebSocket counterpart; 8 and 7
  // are the lengths of the two prefixes. A base with another scheme is kept as it is.
  if (startsWithNoCase(base, "https://"))
    url = "wss://" + std::string(base.substr(8));
  else if (startsWithNoCase(base, "http://"))
    url = "ws://" + std::string(base.substr(7));
  else
    url = std::string(base);
  return url + "/ws/attorney-chat?token=" + queryEscape(token);
}

std::string Chat::ChatMe() const {
  std::lock_guard lock(mu_);
  return me_;
}

Result<void> Chat::ChatSend(const std::string& to, const std::string& body) {
  return ChatSendMessage(to, body, {});
}

Result<void> Chat::ChatSendMessage(const std::string& to, const std::string& body,
                                   const ChatSendOptions& opts) {
  const std::string recipient(trimSpace(to)), text(trimSpace(body));
  if (recipient.empty() || text.empty()) return Error{"recipient and message required"};
  std::shared_ptr<ChatSocket> conn;
  {
    std::lock_guard lock(mu_);
    // conn_ is set before the handshake, so connOpen_ is needed as well to know that the socket
    // can take a message.
    if (!conn_ || !connOpen_) return Error{"chat not connected"};
    // This shared pointer keeps the socket alive during the send even if the loop lets go of it
    // meanwhile.
    conn = conn_;
  }
  // The socket keeps sends in order and bounds each by the write time-out; no lock of ours is
  // held while it waits.
  return conn->send(chatSendFrame(recipient, text, opts));
}

// Stops the loop but keeps me_ and the session epoch, so a later setIdentity for the same session
// can start the chat again.
void Chat::CloseChat() {
  std::shared_ptr<ChatSocket> open;
  {
    std::lock_guard lock(mu_);
    open = stopLocked();
  }
  if (open) open->close();
}

void Chat::setIdentity(const std::string& subject, std::uint64_t epoch) {
  const std::string sub(trimSpace(subject));
  if (sub.empty()) return;
  std::shared_ptr<ChatSocket> toClose;
  {
    std::lock_guard lock(mu_);
    // News of an ended or replaced session: a sign-out may already have closed the chat.
    if (epoch < sessionEpoch_ || core_.session().epoch != epoch) return;
    sessionEpoch_ = epoch;
    const bool changed = !me_.empty() && me_ != sub;
    me_ = sub;
    if (changed && conn_) {
      toClose = conn_;
      // Set before the socket is closed, so that the loop, once back from run(), finds it and
      // skips the wait.
      redialNow_ = true;
      wake_.notify_all();
    }
    // Does nothing when a loop is already running, so repeating the same identity is harmless.
    startLocked();
  }
  if (toClose) toClose->close();
}

void Chat::endSession(std::uint64_t epoch) {
  std::shared_ptr<ChatSocket> open;
  {
    std::lock_guard lock(mu_);
    if (sessionEpoch_ > epoch) return;  // a later sign-in owns the chat now
    // Recording the epoch also makes setIdentity turn away news from sessions before this one:
    // after endSession(5), an identity for epoch 4 is ignored.
    sessionEpoch_ = epoch;
    me_.clear();
    open = stopLocked();
  }
  if (open) open->close();
}

// Call with mu_ held. Without a token started_ stays false, so a later setIdentity can try again.
void Chat::startLocked() {
  if (started_) return;
  if (trimSpace(core_.session().jwt).empty()) return;
  started_ = true;
  redialNow_ = false;
  const std::uint64_t generation = ++generation_;
  // Loops of earlier runs that have ended are joined here, so threads never pile up.
  std::erase_if(loops_, [](Loop& l) {
    // `done` is set after the loop has returned and needs mu_ no more, so joining under the lock
    // cannot deadlock. The join must come before the erase, as destroying a joinable thread ends
    // the program. Loops still winding down wait for a later start or the destructor.
    if (!l.done->load()) return false;
    l.thread.join();
    return true;
  });
  // Shared by the thread and its Loop entry, so the flag stays valid when the vector moves its
  // entries.
  auto done = std::make_shared<std::atomic<bool>>(false);
  loops_.push_back({std::thread([this, generation, t = timings_, done] {
                      loop(generation, t);
                      done->store(true);
                    }),
                    done});
}

// Call with mu_ held. The socket is handed to the caller, who closes it after releasing the lock;
// the result is null when there was none.
std::shared_ptr<ChatSocket> Chat::stopLocked() {
  // The loop stays silent once stopped: the end of an open connection is told here.
  if (connOpen_) core_.emit("chat:status", R"({"connected":false})");
  started_ = false;
  ++generation_;
  connOpen_ = false;
  wake_.notify_all();
  return std::move(conn_);
}

void Chat::emitIfCurrent(std::uint64_t generation, const std::string& name,
                         const std::string& payload) {
  // Under the lock, so that a loop that has just been stopped never speaks after the stop.
  std::lock_guard lock(mu_);
  if (generation == generation_) core_.emit(name, payload);
}

void Chat::pause(std::uint64_t generation, milliseconds d) {
  std::unique_lock lock(mu_);
  // The condition is tested before sleeping too, so a stop that came just ahead of the wait is not
  // missed.
  wake_.wait_for(lock, d, [&] { return generation != generation_ || redialNow_; });
}

void Chat::onFrame(std::uint64_t generation, std::string text, const std::string& token) {
  const ChatFrame frame = decodeChatFrame(text);
  switch (frame.kind) {
    case ChatFrame::Kind::Message:
      return emitIfCurrent(generation, "chat:message", frame.text);
    case ChatFrame::Kind::Read:
      return emitIfCurrent(generation, "chat:read", frame.text);
    case ChatFrame::Kind::ServerError:
      log::line("[chat] server error: " +
                redact(cutUTF8(frame.text, log::kMaxClientDetailBytes), token));
      return;
    case ChatFrame::Kind::Ignored:
      // Unknown frame types arrive with an empty text and are passed over without a log line.
      if (!frame.text.empty()) log::line("[chat] ignored " + redact(frame.text, token));
      return;
  }
}

// One pass of this loop is one connection attempt. It ends only when the generation has moved on,
// which is checked at the top and again before the socket is published.
void Chat::loop(std::uint64_t generation, ChatTimings t) {
  ChatBackoff backoff(t);
  std::mt19937_64 rng(std::random_device{}());
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (;;) {
    {
      std::lock_guard lock(mu_);
      if (generation != generation_) return;
      redialNow_ = false;
    }
    // The token and URL are read afresh at every attempt: a renewal is used at the next dial.
    const std::string token(trimSpace(core_.session().jwt));
    const std::string base(trimSpace(core_.commsBaseURL()));
    // With nothing to dial the loop waits and looks again instead of returning: started_ would
    // stay true, and startLocked would then never replace it.
    if (!t.dial || token.empty() || base.empty()) {
      pause(generation, t.noSessionWait);
      continue;
    }
    ChatSocketOptions options;
    options.url = socketURL(base, token);
    options.authorization = "Bearer " + token;
    options.handshakeTimeout = t.handshake;
    options.idleTimeout = t.idle;
    options.writeTimeout = t.write;
    options.closeTimeout = t.close;
    options.proxy = chatProxyFromEnvironment(options.url);
    auto socket = std::make_shared<ChatSocket>(options);
    {
      std::lock_guard lock(mu_);
      // A stop during the preparation above found no socket to close, so this one must not be
      // published or run.
      if (generation != generation_) return;
      conn_ = socket;
      connOpen_ = false;
    }
    bool opened = false, gotFrame = false;
    Clock::time_point openedAt;
    ChatSocketHandlers handlers;
    // The handlers refer to locals of this pass, so they must not be called once it is over.
    handlers.opened = [&] {
      opened = true;
      openedAt = Clock::now();
      {
        std::lock_guard lock(mu_);
        // A stop may have taken conn_ during the handshake; connOpen_ must then stay false.
        if (conn_ == socket) connOpen_ = true;
      }
      log::line("[chat] connected to " + redact(options.url, token));
      emitIfCurrent(generation, "chat:status", R"({"connected":true})");
    };
    handlers.message = [&](std::string text) {
      gotFrame = true;
      onFrame(generation, std::move(text), token);
    };
    handlers.skipped = [&](std::size_t bytes) {
      gotFrame = true;
      log::logf("[chat] skipped a message of %zu bytes (over the size limit)", bytes);
    };
    // Pings and skipped messages count as frames too: they show a live peer and so reset the
    // delay.
    handlers.ping = [&] { gotFrame = true; };
    const Error why = socket->run(handlers);
    {
      std::lock_guard lock(mu_);
      // After a stop, conn_ may already be the socket of a newer loop, which must be left alone.
      if (conn_ == socket) {
        conn_.reset();
        connOpen_ = false;
      }
    }
    // Sent after a failed dial as well as after a lost connection. After a stop it is suppressed,
    // stopLocked having already told the end of an open one.
    emitIfCurrent(generation, "chat:status", R"({"connected":false})");
    milliseconds wait;
    if (!opened) {
      wait = backoff.afterDialFailure(unit(rng));
      log::line("[chat] could not connect to " + redact(options.url, token) + ": " +
                redact(why.text, token) + "; next attempt in " + std::to_string(millis(wait)) +
                " ms");
    } else {
      const auto lived = std::chrono::duration_cast<milliseconds>(Clock::now() - openedAt);
      wait = backoff.afterConnection(lived, gotFrame, unit(rng));
      log::line("[chat] connection ended after " + std::to_string(millis(lived)) +
                " ms: " + redact(why.text, token) + "; next attempt in " +
                std::to_string(millis(wait)) + " ms");
    }
    {
      std::lock_guard lock(mu_);
      if (redialNow_) {
        // The identity changed: the new one connects now, with waits starting over.
        wait = milliseconds(0);
        backoff = ChatBackoff(t);
      }
    }
    // With no wait the loop goes straight back to the top, where the generation is checked before
    // dialling again.
    if (wait.count() > 0) pause(generation, wait);
  }
}

}  // namespace qrv
