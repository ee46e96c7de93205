#pragma once
// Version, release channel and source revision, fixed when the program is built.
#include <string_view>

namespace qrv::build {

std::string_view Version();
std::string_view Channel();
std::string_view Commit();
// The domain under which the gateway and comms hosts live.
std::string_view ServiceDomain();

}  // namespace qrv::build
