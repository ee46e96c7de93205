#include "bind/records.hpp"

namespace qrv::bind {

ordered_json toJson(const AppVersion& v) {
  return ordered_json{{"version", v.version},
                      {"channel", v.channel},
                      {"display", v.display},
                      {"commit", v.commit},
                      {"isDev", v.isDev}};
}

ordered_json toJson(const config::Defaults& d) {
  return ordered_json{{"gatewayUrl", d.gatewayUrl}, {"commsUrl", d.commsUrl},
                      {"attorneyId", d.attorneyId}, {"jwt", d.jwt},
                      {"queueId", d.queueId},       {"queueRole", d.queueRole},
                      {"queueWeight", d.queueWeight}, {"status", d.status}};
}

ordered_json toJson(const MediaCaptureDiagnostics& m) {
  return ordered_json{{"handlerInstalled", m.handlerInstalled}, {"requests", m.requests}};
}

}  // namespace qrv::bind
