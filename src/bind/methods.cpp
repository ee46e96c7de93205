/*
 * Turns a call from the page, a method name plus the text of a JSON array, into a C++ member call
 * and its result back into text. The constructor fills a map from names to invokers, which is only
 * read afterwards. MethodTable::call finds the entry and parses the array; the invoker made by
 * bindMember checks the argument count, and invoke decodes the arguments through ArgDecoder, runs
 * the method and hands its result to encodeResult. The entries hold references to App and its
 * areas, so these must outlive the table. A new parameter type needs an ArgDecoder, a new result
 * type a toJson overload.
 */
#include "bind/methods.hpp"

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <tuple>
#include <type_traits>

#include "app/app.hpp"
#include "app/json_parse.hpp"
#include "areas/areas.hpp"
#include "bind/inputs.hpp"
#include "bind/records.hpp"

namespace qrv::bind {

namespace {

using json = nlohmann::json;
using Status = CallOutcome::Status;

// Left undefined on purpose of the type system: binding a method whose parameter type has no
// specialization fails to compile. In each specialization decode returns an empty optional to
// refuse the value, and kWhat completes the message "argument N must be ...".
template <class T>
struct ArgDecoder;

template <>
struct ArgDecoder<std::string> {
  static constexpr const char* kWhat = "a string";
  static std::optional<std::string> decode(const json& j) {
    // The type is tested before get, which throws on a mismatch; call would then report an
    // internal error instead of bad arguments.
    if (!j.is_string()) return std::nullopt;
    return j.get<std::string>();
  }
};

template <>
struct ArgDecoder<bool> {
  static constexpr const char* kWhat = "a boolean";
  static std::optional<bool> decode(const json& j) {
    // Nothing is converted by truth value: 0, 1, null and "true" are all refused.
    if (!j.is_boolean()) return std::nullopt;
    return j.get<bool>();
  }
};

template <>
struct ArgDecoder<std::int64_t> {
  [[maybe_unused]] static constexpr const char* kWhat = "a whole number";
  static std::optional<std::int64_t> decode(const json& j) {
    // The library keeps a parsed non-negative integer as unsigned, and is_number_integer accepts
    // that form too. Without this test 9223372036854775808, one above INT64_MAX, would pass the
    // next line and come out of get as a negative number.
    if (j.is_number_unsigned() && j.get<std::uint64_t>() > INT64_MAX) return std::nullopt;
    // A number written as 3.0 or 1e3 is held as floating point and is refused, even though its
    // value is whole.
    if (!j.is_number_integer()) return std::nullopt;
    return j.get<std::int64_t>();
  }
};

// Two levels of optional carry two meanings: an empty outer one refuses the argument, while an
// empty inner one is a null that was accepted.
template <>
struct ArgDecoder<std::optional<std::string>> {
  static constexpr const char* kWhat = "a string or null";
  static std::optional<std::optional<std::string>> decode(const json& j) {
    // The inner optional has to be built explicitly. Returning std::nullopt here would empty the
    // outer one, and null would be refused.
    if (j.is_null()) return std::optional<std::string>();
    if (!j.is_string()) return std::nullopt;
    return std::optional<std::string>(j.get<std::string>());
  }
};

template <>
struct ArgDecoder<std::vector<std::string>> {
  static constexpr const char* kWhat = "a list of strings";
  static std::optional<std::vector<std::string>> decode(const json& j) { return readStrings(j); }
};

// The record decoders from here on leave all checking to the read functions of inputs.hpp and add
// only the wording of the refusal. The member names listed in kWhat are plain text, so they must
// be kept in step with those functions by hand.
template <>
struct ArgDecoder<SubmitIncidentFormInput> {
  static constexpr const char* kWhat =
      "an incident form (caseID, callID, answeredByAttorneyID, answers)";
  static std::optional<SubmitIncidentFormInput> decode(const json& j) { return readFormInput(j); }
};

template <>
struct ArgDecoder<CreateCaseReportInput> {
  static constexpr const char* kWhat =
      "a case report (caseID, callID, attorneyID, leoConductTypeID, dispositionTypeIDs, lfrNotes, "
      "attestation)";
  static std::optional<CreateCaseReportInput> decode(const json& j) { return readReportInput(j); }
};

template <>
struct ArgDecoder<VonageClientCredentialsRequest> {
  static constexpr const char* kWhat = "an object {user, ttlSeconds} or a whole number";
  static std::optional<VonageClientCredentialsRequest> decode(const json& j) {
    return readCredentialsRequest(j);
  }
};

template <>
struct ArgDecoder<ChatSendOptions> {
  static constexpr const char* kWhat =
      "an object of strings (format, replyToMsgId, replyToFrom, replyToSnippet, forwardedFrom)";
  static std::optional<ChatSendOptions> decode(const json& j) { return readChatSendOptions(j); }
};

template <>
struct ArgDecoder<MyProfileUpdate> {
  static constexpr const char* kWhat =
      "a profile (an object of strings: displayName, phoneE164, dateOfBirth, gender, "
      "addressLine1, addressLine2, city, postalCode, countryId, subdivisionId, "
      "primaryLanguageTag, secondaryLanguageTag)";
  static std::optional<MyProfileUpdate> decode(const json& j) { return readProfileUpdate(j); }
};

CallOutcome badArguments(std::string text) { return {Status::BadArguments, std::move(text)}; }

// Writes compact JSON and replaces invalid UTF-8 with U+FFFD. The library's default handler throws
// on such bytes, so one bad character in a stored name would cost the page the whole result.
std::string dumpSafe(const ordered_json& j) {
  return j.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// Sorts a return value into one of three forms at compile time: a Result without a value, a Result
// with one, or a plain value that cannot report failure. A Failed outcome carries the bare error
// text, not JSON, so the receiver must look at the status before parsing.
template <class R>
CallOutcome encodeResult(R&& r) {
  using T = std::decay_t<R>;
  // Tested first because a successful Result<void> has nothing to pass to toJson; the page gets
  // null.
  if constexpr (std::is_same_v<T, Result<void>>) {
    if (!r.ok()) return {Status::Failed, r.error().text};
    return {Status::Ok, "null"};
  } else if constexpr (requires {
                         r.ok();
                         r.value();
                         r.error();
                       }) {
    if (!r.ok()) return {Status::Failed, r.error().text};
    return {Status::Ok, dumpSafe(toJson(r.value()))};
  } else {
    return {Status::Ok, dumpSafe(toJson(r))};
  }
}

template <class Fn>
struct MemberTraits;
// Decaying the parameters lets a const std::string& parameter use the std::string decoder and
// gives the tuple a value to own. A noexcept method matches neither this form nor the const one
// below, since noexcept is part of its type.
template <class R, class C, class... Params>
struct MemberTraits<R (C::*)(Params...)> {
  using Return = R;
  using Object = C;
  using Args = std::tuple<std::decay_t<Params>...>;
};
template <class R, class C, class... Params>
struct MemberTraits<R (C::*)(Params...) const> : MemberTraits<R (C::*)(Params...)> {};

// Decodes each argument strictly by its parameter type, then calls the member function.
template <class Fn, class Obj, class... Args, std::size_t... I>
CallOutcome invoke(const std::string& name, Fn fn, Obj& obj, const json& args,
                   std::type_identity<std::tuple<Args...>>, std::index_sequence<I...>) {
  // All arguments are decoded before the method runs, so a bad last argument cannot leave a call
  // half done. Indexing a const array past its end is undefined in the library, so the count must
  // have been checked already, as bindMember does.
  std::tuple<std::optional<Args>...> decoded{ArgDecoder<Args>::decode(args[I])...};
  std::optional<CallOutcome> failure;
  (
      [&] {
        if (!failure && !std::get<I>(decoded))
          failure = badArguments(name + ": argument " + std::to_string(I + 1) + " must be " +
                                 ArgDecoder<Args>::kWhat);
      }(),
      ...);
  if (failure) return *failure;
  using R = typename MemberTraits<Fn>::Return;
  if constexpr (std::is_void_v<R>) {
    // The method receives the values held in decoded, which end with this function. A method with
    // a reference parameter must copy whatever it needs after it returns, for instance for work on
    // another thread.
    std::invoke(fn, obj, *std::get<I>(decoded)...);
    return {Status::Ok, "null"};
  } else {
    return encodeResult(std::invoke(fn, obj, *std::get<I>(decoded)...));
  }
}

// An entry calling `fn` on `obj` (App itself or one of its areas).
template <class Fn>
MethodTable::Invoker bindMember(std::string name, Fn fn, typename MemberTraits<Fn>::Object& obj) {
  using Args = typename MemberTraits<Fn>::Args;
  constexpr std::size_t arity = std::tuple_size_v<Args>;
  // The object is captured by address and not copied. The void pointer must point to a json of
  // exactly the type used here, as the cast cannot check it.
  return [name = std::move(name), fn, &obj](const void* raw) -> CallOutcome {
    const json& args = *static_cast<const json*>(raw);
    // The count must match exactly, because default arguments are not visible through a member
    // pointer. An optional argument is sent as null, not left out: an empty array for a method
    // with one optional string gives "takes 1 argument, got 0".
    if (args.size() != arity) {
      return badArguments(name + " takes " + std::to_string(arity) +
                          (arity == 1 ? " argument" : " arguments") + ", got " +
                          std::to_string(args.size()));
    }
    // type_identity passes the tuple type along for deduction without constructing a tuple.
    return invoke(name, fn, obj, args, std::type_identity<Args>{},
                  std::make_index_sequence<arity>{});
  };
}

}  // namespace

// App and all areas share one flat set of names. emplace keeps the entry that is already there, so
// a second method bound under a used name would be ignored without any message. The macros take
// the name from the C++ identifier, so renaming a method also renames it for the page.
MethodTable::MethodTable(App& app) {
  // Startup and OnBeforeClose are the shell's lifecycle hooks and deliberately absent.
#define QRV_BIND(method) methods_.emplace(#method, bindMember(#method, &App::method, app))
  QRV_BIND(SetCallActive);
  QRV_BIND(GetAppVersion);
  QRV_BIND(Platform);
  QRV_BIND(WindowMinimise);
  QRV_BIND(WindowToggleMaximise);
  QRV_BIND(WindowClose);
  QRV_BIND(NotifyIncomingCall);
  QRV_BIND(GetDefaults);
  QRV_BIND(SetGatewayURL);
  QRV_BIND(DiagnosticsPath);
  QRV_BIND(LogClientEvent);
  QRV_BIND(MediaCaptureStats);
  QRV_BIND(RawErrorForReference);
  QRV_BIND(LoginAttorney);
  QRV_BIND(RequestLoginOtp);
  QRV_BIND(VerifyLoginOtp);
  QRV_BIND(ResetPassword);
  QRV_BIND(HasPassword);
  QRV_BIND(CreatePassword);
  QRV_BIND(SetSession);
  QRV_BIND(SetTokens);
  QRV_BIND(SessionAttorneyID);
  QRV_BIND(RefreshAccessToken);
  QRV_BIND(MySessionStatus);
  QRV_BIND(Logout);
  QRV_BIND(ProtectSecret);
  QRV_BIND(UnprotectSecret);
#undef QRV_BIND

  // Each area's bound methods: name -> src/areas/<file>.hpp.
  Areas& areas = app.areas();
// The area is bound by reference, so it must stay at the same address for as long as the table is
// used.
#define QRV_AREA(field, Class, method) \
  methods_.emplace(#method, bindMember(#method, &Class::method, areas.field))
  // queue.hpp
  QRV_AREA(queue, Queue, JoinAttorneyQueue);
  QRV_AREA(queue, Queue, LeaveAttorneyQueue);
  QRV_AREA(queue, Queue, UpsertAttorneyPresence);
  QRV_AREA(queue, Queue, MyJurisdictionStatus);
  // The record and the method share a name; the method is bound under the record's name.
  methods_.emplace("CallsStatus", bindMember("CallsStatus", &Queue::GetCallsStatus, areas.queue));
  // calls.hpp
  QRV_AREA(calls, Calls, PollAssignments);
  QRV_AREA(calls, Calls, MissedCalls);
  QRV_AREA(calls, Calls, WaitingCalls);
  QRV_AREA(calls, Calls, UpdateAssignmentStatus);
  QRV_AREA(calls, Calls, EndCall);
  // media.hpp
  QRV_AREA(media, Media, GetVonageVoiceJwt);
  QRV_AREA(media, Media, GetVonageClientCredentials);
  QRV_AREA(media, Media, GetVideoRoomCredentials);
  QRV_AREA(media, Media, RegisterTranslation);
  QRV_AREA(media, Media, UnregisterTranslation);
  QRV_AREA(media, Media, TranslateText);
  // org_settings.hpp
  QRV_AREA(orgSettings, OrgSettings, OrgName);
  QRV_AREA(orgSettings, OrgSettings, GetConsultantPanelTones);
  QRV_AREA(orgSettings, OrgSettings, GetConsultantInactivitySettings);
  QRV_AREA(orgSettings, OrgSettings, NotifyConsultantSessionExpiry);
  // call_context.hpp
  QRV_AREA(callContext, CallContextArea, GetCallContext);
  QRV_AREA(callContext, CallContextArea, LinkCallToCase);
  QRV_AREA(callContext, CallContextArea, MemberCases);
  QRV_AREA(callContext, CallContextArea, CallsByCase);
  QRV_AREA(callContext, CallContextArea, MemberDocuments);
  QRV_AREA(callContext, CallContextArea, MemberDocumentFields);
  // call_logs.hpp
  QRV_AREA(callLogs, CallLogs, MyCallHistory);
  QRV_AREA(callLogs, CallLogs, RefreshMyCalls);
  QRV_AREA(callLogs, CallLogs, GlobalIncidentLog);
  QRV_AREA(callLogs, CallLogs, RefreshGlobalIncidentLog);
  // callbacks.hpp
  QRV_AREA(callbacks, Callbacks, MyCancelCallHistory);
  QRV_AREA(callbacks, Callbacks, RefreshCancelCalls);
  QRV_AREA(callbacks, Callbacks, RecordCallback);
  QRV_AREA(callbacks, Callbacks, FinalizeCallback);
  QRV_AREA(callbacks, Callbacks, MyCallbackHistory);
  QRV_AREA(callbacks, Callbacks, RefreshCallbackHistory);
  // incident_forms.hpp
  QRV_AREA(incidentForms, IncidentForms, ListIncidentTypes);
  QRV_AREA(incidentForms, IncidentForms, ListIncidentTypesForCall);
  QRV_AREA(incidentForms, IncidentForms, ListIncidentFormFields);
  QRV_AREA(incidentForms, IncidentForms, ListIncidentFormFieldsForCall);
  QRV_AREA(incidentForms, IncidentForms, SetCaseIncidentType);
  QRV_AREA(incidentForms, IncidentForms, SubmitIncidentForm);
  QRV_AREA(incidentForms, IncidentForms, GetCaseIncidentForm);
  QRV_AREA(incidentForms, IncidentForms, AttorneyFiledCallIDs);
  QRV_AREA(incidentForms, IncidentForms, CountFiledForms);
  // case_reports.hpp
  QRV_AREA(caseReports, CaseReports, ListLeoConductTypes);
  QRV_AREA(caseReports, CaseReports, ListCaseDispositionTypes);
  QRV_AREA(caseReports, CaseReports, CreateCaseReport);
  // chat.hpp
  QRV_AREA(chat, Chat, ChatMe);
  QRV_AREA(chat, Chat, ChatSend);
  QRV_AREA(chat, Chat, ChatSendMessage);
  QRV_AREA(chat, Chat, CloseChat);
  // chat_history.hpp
  QRV_AREA(chatHistory, ChatHistoryArea, ChatConversations);
  QRV_AREA(chatHistory, ChatHistoryArea, ChatHistory);
  QRV_AREA(chatHistory, ChatHistoryArea, ChatHistoryPage);
  QRV_AREA(chatHistory, ChatHistoryArea, ChatSearch);
  QRV_AREA(chatHistory, ChatHistoryArea, ChatPresence);
  QRV_AREA(chatHistory, ChatHistoryArea, ChatRoster);
  QRV_AREA(chatHistory, ChatHistoryArea, ChatMarkRead);
  QRV_AREA(chatHistory, ChatHistoryArea, ChatAttachmentURL);
  QRV_AREA(chatHistory, ChatHistoryArea, ChatOpenAttachment);
  QRV_AREA(chatHistory, ChatHistoryArea, ChatSendFile);
  QRV_AREA(chatHistory, ChatHistoryArea, ChatSendFiles);
  QRV_AREA(chatHistory, ChatHistoryArea, ChatSendFilePaths);
  // profile.hpp
  QRV_AREA(profile, Profile, GetMyProfile);
  QRV_AREA(profile, Profile, UpdateMyProfile);
  QRV_AREA(profile, Profile, ChangeMyPassword);
  QRV_AREA(profile, Profile, UploadProfileImage);
  QRV_AREA(profile, Profile, ListCountriesLite);
  QRV_AREA(profile, Profile, ListSubdivisionsLite);
  QRV_AREA(profile, Profile, ListLanguagesLite);
  // exports.hpp
  QRV_AREA(exports, Exports, SaveExportFile);
  // manual.hpp
  QRV_AREA(manual, Manual, SaveUserManual);
  QRV_AREA(manual, Manual, OpenSavedFile);
  // audit.hpp
  QRV_AREA(audit, ClientAuditor, RecordClientError);
  // update.hpp
  QRV_AREA(update, Update, CheckForUpdate);
  QRV_AREA(update, Update, StartUpdate);
#undef QRV_AREA
  // Lets the page learn whether an optional method exists without calling it (a call may open
  // a dialog, so it cannot be tried just to find out).
  methods_.emplace("HasMethod", [this](const void* raw) -> CallOutcome {
    // This entry is written by hand because it works on the table itself, so it repeats the count
    // and type checks that bindMember and invoke make for the others.
    const json& args = *static_cast<const json*>(raw);
    if (args.size() != 1)
      return badArguments("HasMethod takes 1 argument, got " + std::to_string(args.size()));
    if (!args[0].is_string()) return badArguments("HasMethod: argument 1 must be a string");
    // The lookup happens when the page asks, against the full map, so HasMethod also reports
    // itself. An unknown name is a successful call with the result false, not an UnknownMethod
    // outcome.
    return {Status::Ok, has(args[0].get<std::string>()) ? "true" : "false"};
  });
}

// The name is looked up before the text is parsed, so an unknown method is reported as such even
// when its arguments are malformed. A method without parameters still needs an empty array.
CallOutcome MethodTable::call(std::string_view method, std::string_view argsJson) const {
  const auto it = methods_.find(method);
  if (it == methods_.end()) return {Status::UnknownMethod, "unknown method"};
  auto parsed = parseJSON(argsJson);
  if (!parsed || !parsed.value().is_array())
    return badArguments("the arguments must be a JSON array");
  json& args = parsed.value();
  try {
    // The parsed array lives only in this call, so an invoker must not keep the pointer. The try
    // block covers decoding and encoding as well as the method itself.
    return it->second(&args);
  } catch (const std::exception& e) {
    // Nothing may escape across the bridge; a method that throws is a fault of ours.
    return {Status::Failed, std::string("internal error: ") + e.what()};
  }
}

bool MethodTable::has(std::string_view method) const { return methods_.contains(method); }

// The map is sorted, so the names come out in byte order, with those of App and the areas mixed,
// whatever the order of binding.
std::vector<std::string> MethodTable::names() const {
  std::vector<std::string> out;
  for (const auto& [name, _] : methods_) out.push_back(name);
  return out;
}

}  // namespace qrv::bind
