#pragma once
// Version, release channel and source revision, fixed when the program is built.
#include <string_view>

namespace qrv::build {

std::string_view Version();
std::string_view Channel();
std::string_view Commit();
// The domain under which the gateway and comms hosts live.
std::string_view ServiceDomain();
// The PEM public key that verifies update manifests (generated at build time).
std::string_view UpdatePublicKeyPem();
// A build with the development release key, which also accepts a loopback http update feed.
bool DevelopmentBuild();

}  // namespace qrv::build
