#pragma once
// The one way JSON from outside the process is read: nesting is bounded, so a hostile answer
// cannot exhaust the stack, and a failure never quotes the text it failed on (it may hold a
// token).
#include <nlohmann/json_fwd.hpp>
#include <string_view>

#include "app/result.hpp"

namespace qrv {

inline constexpr int kMaxJsonDepth = 256;

Result<nlohmann::json> parseJSON(std::string_view text, int maxDepth = kMaxJsonDepth);

}  // namespace qrv
