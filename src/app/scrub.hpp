#pragma once
// Removes secrets from technical text before it is logged, stored or reported.
#include <string>
#include <string_view>

namespace qrv {

// JSON web tokens become "[jwt]", bearer values "Bearer [redacted]", and the values of
// token=, password=, secret=, api_key=, code=, pin=, otp= (and the like) "[redacted]".
// White space around the result is removed.
std::string scrubCause(std::string_view text);

}  // namespace qrv
