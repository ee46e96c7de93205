#pragma once
// JSON forms of the records that cross to the page, with their keys in the documented order.
#include <nlohmann/json.hpp>
#include <string>

#include "app/app.hpp"

namespace qrv::bind {

using ordered_json = nlohmann::ordered_json;

inline ordered_json toJson(const std::string& s) { return s; }
inline ordered_json toJson(bool b) { return b; }
ordered_json toJson(const AppVersion& v);
ordered_json toJson(const config::Defaults& d);
ordered_json toJson(const MediaCaptureDiagnostics& m);
ordered_json toJson(const LoginResult& r);
ordered_json toJson(const CreatePasswordResult& r);
ordered_json toJson(const SessionStatus& s);
ordered_json toJson(const CallsStatus& s);
ordered_json toJson(const JurisdictionStatus& s);

}  // namespace qrv::bind
