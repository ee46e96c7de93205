// Feeds arbitrary frames from the chat service to the decoder that turns them into events.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

#include "areas/chat.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string frame(reinterpret_cast<const char*>(data), size);
  const qrv::ChatFrame decoded = qrv::decodeChatFrame(frame);
  // What reaches the page must itself be JSON that the page can read.
  if (decoded.kind == qrv::ChatFrame::Kind::Message || decoded.kind == qrv::ChatFrame::Kind::Read) {
    if (!nlohmann::json::accept(decoded.text)) __builtin_trap();
  }
  // The frame's text also serves as the fields of an outgoing one.
  const std::string out = qrv::chatSendFrame(frame, frame, {frame, frame, "", "", frame});
  if (!nlohmann::json::accept(out)) __builtin_trap();
  return 0;
}
