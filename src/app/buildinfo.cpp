/*
 * Returns views of four build macros; nothing here consults the environment at run time.
 */
#include "app/buildinfo.hpp"

namespace qrv::build {

std::string_view Version() { return QRV_VERSION; }
std::string_view Channel() { return QRV_CHANNEL; }
std::string_view Commit() { return QRV_COMMIT; }
std::string_view ServiceDomain() { return QRV_SERVICE_DOMAIN; }

}  // namespace qrv::build
