/*
 * Turns version, configuration, sign-in and status records into JSON objects for the page. The
 * functions share no state; encodeResult in methods.cpp picks one by the type a bound method
 * returns and writes the object out as text.
 */
#include "bind/records.hpp"

namespace qrv::bind {

ordered_json toJson(const AppVersion& v) {
  return ordered_json{{"version", v.version},
                      {"channel", v.channel},
                      {"display", v.display},
                      {"commit", v.commit},
                      {"isDev", v.isDev}};
}

// statusJson already yields JSON text, so it is parsed back into a value; returned as it is, it
// would reach the page as one quoted string. Malformed text makes parse throw, which
// MethodTable::call reports as an internal error.
ordered_json toJson(const update::UpdateStatus& s) {
  return ordered_json::parse(update::statusJson(s));
}

ordered_json toJson(const config::Defaults& d) {
  return ordered_json{{"gatewayUrl", d.gatewayUrl},   {"commsUrl", d.commsUrl},
                      {"attorneyId", d.attorneyId},   {"jwt", d.jwt},
                      {"queueId", d.queueId},         {"queueRole", d.queueRole},
                      {"queueWeight", d.queueWeight}, {"status", d.status}};
}

ordered_json toJson(const MediaCaptureDiagnostics& m) {
  return ordered_json{{"handlerInstalled", m.handlerInstalled}, {"requests", m.requests}};
}

ordered_json toJson(const LoginResult& r) {
  return ordered_json{{"accessToken", r.accessToken},
                      {"refreshToken", r.refreshToken},
                      {"attorneyId", r.attorneyId},
                      {"roles", r.roles},
                      {"otherSessionsRevoked", r.otherSessionsRevoked}};
}

// The double braces matter: a list of one pair becomes an object, while a single pair of braces
// would give a two-element array.
ordered_json toJson(const CreatePasswordResult& r) {
  return ordered_json{{"alreadyHadOne", r.alreadyHadOne}};
}

ordered_json toJson(const SessionStatus& s) {
  return ordered_json{{"status", s.status}, {"reason", s.reason}};
}

ordered_json toJson(const CallsStatus& s) {
  return ordered_json{
      {"canTakeCalls", s.canTakeCalls}, {"reason", s.reason}, {"message", s.message}};
}

ordered_json toJson(const JurisdictionStatus& s) {
  return ordered_json{{"known", s.known}, {"assigned", s.assigned}, {"count", s.count}};
}

ordered_json toJson(const UserManualResult& r) { return ordered_json{{"path", r.path}}; }

}  // namespace qrv::bind
