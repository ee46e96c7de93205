/*
 * Offers one toJson overload for each type that goes to the page, and defines those for plain
 * values, lists and optionals in place. encodeResult in methods.cpp calls toJson on a method's
 * result and overload resolution picks the form. The two templates call toJson again on what they
 * hold, so a list of records needs only the overload for one record.
 */
#pragma once
// JSON forms of the records that cross to the page, with their keys in the documented order.
#include <nlohmann/json.hpp>
#include <string>

#include <cstdint>
#include <optional>
#include <vector>

#include "app/app.hpp"
#include "areas/areas.hpp"

namespace qrv::bind {

using ordered_json = nlohmann::ordered_json;

inline ordered_json toJson(const std::string& s) { return s; }
// A string literal passed to toJson would land here and become true, since a pointer converts to
// bool in preference to std::string. Wrap literals in std::string.
inline ordered_json toJson(bool b) { return b; }
ordered_json toJson(const AppVersion& v);
ordered_json toJson(const update::UpdateStatus& s);
ordered_json toJson(const config::Defaults& d);
ordered_json toJson(const MediaCaptureDiagnostics& m);
ordered_json toJson(const LoginResult& r);
ordered_json toJson(const CreatePasswordResult& r);
ordered_json toJson(const SessionStatus& s);
ordered_json toJson(const CallsStatus& s);
ordered_json toJson(const JurisdictionStatus& s);
ordered_json toJson(const UserManualResult& r);

// Only an exact std::int64_t is served. An int converts equally well to this and to bool, so it
// needs a cast.
inline ordered_json toJson(std::int64_t v) { return v; }
ordered_json toJson(const FromUserDTO& u);
ordered_json toJson(const CallDTO& c);
ordered_json toJson(const Assignment& a);
ordered_json toJson(const WaitingCall& w);
ordered_json toJson(const VonageClientCredentials& c);
ordered_json toJson(const VideoRoomCredentials& c);
ordered_json toJson(const ConsultantPanelTones& t);
ordered_json toJson(const ConsultantInactivitySettings& s);
ordered_json toJson(const CallContext& c);
ordered_json toJson(const MemberCaseRow& r);
ordered_json toJson(const CaseCallRow& r);
ordered_json toJson(const MemberDocument& d);
ordered_json toJson(const MemberDocumentField& f);
ordered_json toJson(const IncidentTypeDTO& t);
ordered_json toJson(const FormFieldTypeDTO& t);
ordered_json toJson(const FormFieldOptionDTO& o);
ordered_json toJson(const IncidentFormFieldDTO& f);
ordered_json toJson(const IncidentFormResponseDTO& r);
ordered_json toJson(const LeoConductTypeDTO& t);
ordered_json toJson(const CaseDispositionTypeDTO& t);
ordered_json toJson(const CaseReportDTO& r);
// log_records.cpp
ordered_json toJson(const CallHistoryRecording& r);
ordered_json toJson(const CallHistoryRow& r);
ordered_json toJson(const CancelCallRow& r);
ordered_json toJson(const CallbackRef& r);
// chat_records.cpp
ordered_json toJson(const ChatAttachment& a);
ordered_json toJson(const ChatMessage& m);
ordered_json toJson(const ChatConversation& c);
ordered_json toJson(const ChatPage& p);
ordered_json toJson(const ChatPeer& p);
// profile_records.cpp
ordered_json toJson(const MyProfile& p);
ordered_json toJson(const CountryLite& c);
ordered_json toJson(const SubdivisionLite& s);
ordered_json toJson(const LanguageLite& l);

// For a record type from outside qrv::bind, the inner call finds only those overloads of this
// namespace that are declared above, so new ones belong before this template.
template <class T>
ordered_json toJson(const std::vector<T>& list) {
  // Starting from an explicit array makes an empty list come out as []; a default-constructed
  // value would stay null.
  ordered_json out = ordered_json::array();
  for (const T& item : list) out.push_back(toJson(item));
  return out;
}

// Nothing is null.
template <class T>
ordered_json toJson(const std::optional<T>& value) {
  // Only absence gives null; a present false or empty string is written as itself.
  return value ? toJson(*value) : ordered_json(nullptr);
}

}  // namespace qrv::bind
