/*
 * Fetches incident types, form fields and stored answers from the server, and sends chosen types
 * and submitted answers back. The lists and a case's answers are read through the cache shared by
 * core_, under keys built from the country, organisation, case or call, and the two writing
 * methods drop the entries their change affects. Types and fields fall back to the signed-in
 * attorney's country when the caller names none. The confirmed incident type is not fetched on its
 * own: it is worked out by matching a case's stored answers to the form's confirmation field.
 */
#include "areas/incident_forms.hpp"

#include <condition_variable>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "app/operations.hpp"
#include "app/record.hpp"
#include "app/strings.hpp"

namespace qrv {

namespace {

constexpr const char* kCaseRequired = "caseID is required";
// This name and the label below are compared with lower-cased form text, so they must stay in
// lower case or no field would match.
constexpr const char* kConfirmField = "confirm_incident_type";
constexpr const char* kConfirmLabel = "confirm incident type";

IncidentFormFieldDTO readField(const RecordReader& f) {
  IncidentFormFieldDTO d;
  d.id = f.str("id");
  d.fieldTypeId = f.str("fieldTypeId");
  d.name = f.str("name");
  d.label = f.str("label");
  d.placeholder = f.optStr("placeholder");
  d.description = f.optStr("description");
  d.isRequired = f.boolean("isRequired");
  d.sortOrder = f.integer("sortOrder");
  d.isActive = f.boolean("isActive");
  if (const RecordReader t = f.object("fieldType"); t.present())
    d.fieldType =
        FormFieldTypeDTO{t.str("id"), t.str("code"), t.str("name"), t.boolean("hasOptions")};
  // The optional is filled only when the reader has the list, so callers can tell a field without
  // options from one whose list is empty.
  if (f.has("options")) {
    d.options.emplace();
    for (const auto& o : f.objects("options"))
      d.options->push_back({o.str("id"), o.str("optionKey"), o.str("optionValue"),
                            o.integer("displayOrder"), o.boolean("isActive")});
  }
  return d;
}

IncidentFormResponseDTO readResponse(const RecordReader& a) {
  return IncidentFormResponseDTO{a.str("id"),
                                 a.str("caseID"),
                                 a.optStr("callID"),
                                 a.str("fieldID"),
                                 a.optStr("valueText"),
                                 a.optStr("valueJSON"),
                                 a.optStr("answeredByAttorneyID"),
                                 a.optStrings("selectedOptionIDs"),
                                 a.str("createdAt"),
                                 a.str("updatedAt")};
}

using Responses = std::optional<std::vector<IncidentFormResponseDTO>>;

// Shared by submitting and reading answers. It takes the whole request result so that a failed
// request passes its error straight through. The field names the list in the reply; a reply
// without it gives nullopt, which is a success and differs from an empty list.
Result<Responses> decodeResponses(const Result<Json>& data, const char* field, bool read) {
  if (!data) return data.error();
  return decodeRecord<Responses>(data.value(), "", read, false, [&](auto& r) -> Responses {
    if (!r.has(field)) return std::nullopt;
    std::vector<IncidentFormResponseDTO> out;
    for (const auto& a : r.objects(field)) out.push_back(readResponse(a));
    return out;
  });
}

// Presence decides what is sent, not content: a valueText that holds an empty string still goes
// out.
Json answerJson(const IncidentFormAnswerInput& a) {
  Json out = {{"fieldID", a.fieldID}};
  if (a.valueText) out["valueText"] = *a.valueText;
  if (a.valueJSON) out["valueJSON"] = *a.valueJSON;
  if (!a.optionIDs.empty()) out["optionIDs"] = a.optionIDs;
  return out;
}

Json formInputJson(const SubmitIncidentFormInput& in) {
  Json out = {{"caseID", in.caseID}};
  if (in.callID) out["callID"] = *in.callID;
  if (in.answeredByAttorneyID) out["answeredByAttorneyID"] = *in.answeredByAttorneyID;
  if (in.answers) {
    // Starts as an explicit array because a default Json is null: a list that is present but empty
    // must go out as [] to differ from an absent one.
    Json list = Json::array();
    for (const auto& a : *in.answers) list.push_back(answerJson(a));
    out["answers"] = std::move(list);
  } else {
    out["answers"] = nullptr;
  }
  return out;
}

// The confirmation field's option ids mapped to their values, or nothing when the form has no
// such field.
struct ConfirmField {
  std::string id;
  std::map<std::string, std::string> optionValues;
};

// The first field that matches by name or by label wins, ignoring ASCII case. A field without
// options gives an empty map, which leaves only an answer's text to confirm a type. If an option
// id repeats, emplace keeps its first value.
std::optional<ConfirmField> findConfirmField(const std::vector<IncidentFormFieldDTO>& fields) {
  for (const auto& f : fields) {
    if (toLowerASCII(f.name) != kConfirmField && toLowerASCII(f.label) != kConfirmLabel) continue;
    ConfirmField out{f.id, {}};
    if (f.options)
      for (const auto& o : *f.options) out.optionValues.emplace(o.id, o.optionValue);
    return out;
  }
  return std::nullopt;
}

}  // namespace

// Ids are compared trimmed and without regard to ASCII case, and the session's spelling is what
// comes back: " AB7 " given in session "ab7" yields "ab7". With no session, a blank id still
// succeeds with an empty string; only a named attorney fails.
Result<std::string> filingAttorney(const std::optional<std::string>& given,
                                   const std::string& sessionAttorney) {
  const std::string mine(trimSpace(sessionAttorney));
  const std::string theirs = given ? std::string(trimSpace(*given)) : std::string();
  if (theirs.empty()) return mine;
  if (mine.empty()) return Error{"session not initialized: call SetSession first"};
  if (toLowerASCII(theirs) != toLowerASCII(mine))
    return Error{"You can only file this as the signed-in attorney."};
  return mine;
}

// Gives a country only when the attorney has exactly one. No session, a failed lookup, no
// countries or several all give an empty string, which the loaders turn into a null country, so
// this never fails its callers.
std::string IncidentForms::primaryCountryISO2() {
  const std::string attorney = core_.session().attorneyID;
  if (trimSpace(attorney).empty()) return {};
  auto countries = cachedCall<std::vector<std::string>>(
      &core_.cache(), cachekey::attorneyCountries(attorney), cachekey::kAttorneyCountriesTTL,
      [&]() -> Result<std::vector<std::string>> {
        const Json vars = {{"aid", attorney}};
        auto data = core_.gqlAs("", ops::kAttorneyCountries, &vars);
        if (!data) return data.error();
        return decodeRecord<std::vector<std::string>>(
            data.value(), "", true, false, [](auto& r) { return r.strings("attorneyCountries"); });
      });
  // The size test also makes the front() call below valid.
  if (!countries || countries.value()->size() != 1) return {};
  return toUpperASCII(trimSpace(countries.value()->front()));
}

// The key comes from the caller because the two listing methods use different key builders. It
// must vary with the country, or one country's types would be served for another.
Result<std::vector<IncidentTypeDTO>> IncidentForms::loadTypes(const std::string& key,
                                                              const std::string& country) {
  auto types = cachedCall<std::vector<IncidentTypeDTO>>(
      &core_.cache(), key, cachekey::kIncidentTypesTTL,
      [&]() -> Result<std::vector<IncidentTypeDTO>> {
        // An unknown country goes out as an explicit null, not as an empty string.
        const Json vars = {{"country", country.empty() ? Json(nullptr) : Json(country)}};
        auto data = core_.gqlAs("", ops::kIncidentTypes, &vars);
        if (!data) return data.error();
        return decodeRecord<std::vector<IncidentTypeDTO>>(
            data.value(), "", true, false, [](auto& r) {
              std::vector<IncidentTypeDTO> out;
              for (const auto& t : r.objects("adminIncidentTypeList")) {
                const auto names = t.objects("translations");
                const std::string first = names.empty() ? std::string() : names.front().str("name");
                const std::string code = t.str("code");
                // The label is the first translation's name. With no translations, or a blank
                // first name, the code stands in, so code "T1" with the name " " is labelled "T1".
                out.push_back({t.str("id"), code, trimSpace(first).empty() ? code : first});
              }
              return out;
            });
      });
  if (!types) return types.error();
  // The cached call yields a pointer-like value; dereferencing it here copies the list, so callers
  // get their own.
  return *types.value();
}

Result<std::vector<IncidentTypeDTO>> IncidentForms::ListIncidentTypes() {
  const std::string country = primaryCountryISO2();
  return loadTypes(cachekey::incidentTypes(country), country);
}

Result<std::vector<IncidentTypeDTO>> IncidentForms::ListIncidentTypesForCall(
    const std::string& givenCountry) {
  // Normalising before the key is built lets " us " and "US" share one cache entry.
  const std::string country = toUpperASCII(trimSpace(givenCountry));
  if (country.empty()) return ListIncidentTypes();
  return loadTypes(cachekey::incidentTypesForCall(country), country);
}

// As with loadTypes, the key must cover every input that changes the reply, here both the
// organisation and the country.
Result<IncidentForms::Fields> IncidentForms::loadFields(const std::string& key,
                                                        const std::string& org,
                                                        const std::string& country) {
  auto fields = cachedCall<Fields>(
      &core_.cache(), key, cachekey::kIncidentFieldsTTL, [&]() -> Result<Fields> {
        Json vars = {{"activeOnly", true},
                     {"country", country.empty() ? Json(nullptr) : Json(country)}};
        // Unlike the country, an empty organisation is left out of the request altogether.
        if (!org.empty()) vars["organizationId"] = org;
        auto data = core_.gqlAs("", ops::kIncidentFormFields, &vars);
        if (!data) return data.error();
        return decodeRecord<Fields>(data.value(), "", true, false, [](auto& r) -> Fields {
          if (!r.has("incidentFormFieldList")) return std::nullopt;
          std::vector<IncidentFormFieldDTO> out;
          for (const auto& f : r.objects("incidentFormFieldList")) out.push_back(readField(f));
          return out;
        });
      });
  if (!fields) return fields.error();
  return *fields.value();
}

Result<IncidentForms::Fields> IncidentForms::ListIncidentFormFields(
    const std::string& organizationId) {
  const std::string org(trimSpace(organizationId));
  const std::string country = primaryCountryISO2();
  return loadFields(cachekey::incidentFields(org, country), org, country);
}

Result<IncidentForms::Fields> IncidentForms::ListIncidentFormFieldsForCall(
    const std::string& organizationId, const std::string& givenCountry) {
  // A blank country falls back to the attorney's own, under the key that ListIncidentFormFields
  // builds.
  const std::string country = toUpperASCII(trimSpace(givenCountry));
  if (country.empty()) return ListIncidentFormFields(organizationId);
  const std::string org(trimSpace(organizationId));
  return loadFields(cachekey::incidentFieldsForCall(org, country), org, country);
}

Result<void> IncidentForms::SetCaseIncidentType(const std::string& caseId,
                                                const std::string& incidentTypeId) {
  const std::string id(trimSpace(caseId));
  if (id.empty()) return Error{kCaseRequired};
  const std::string type(trimSpace(incidentTypeId));
  // A blank type is not refused: it is sent as null.
  const Json vars = {{"id", id}, {"incidentTypeID", type.empty() ? Json(nullptr) : Json(type)}};
  auto data = core_.gqlAs("", ops::kSetCaseIncidentType, &vars);
  if (!data) return data.error();
  MemoCache& cache = core_.cache();
  // These cached views are dropped only after the request succeeds; a failed change returns
  // earlier and leaves them in place.
  for (const char* family : {cachekey::kCallContext, cachekey::kMyCalls, cachekey::kGlobalLog,
                             cachekey::kCallbackHistory})
    cache.invalidate(family);
  return {};
}

Result<Responses> IncidentForms::SubmitIncidentForm(const SubmitIncidentFormInput& given) {
  if (trimSpace(given.caseID).empty()) return Error{kCaseRequired};
  // Checked before anything is sent, so a form naming another attorney never reaches the server.
  auto attorney = filingAttorney(given.answeredByAttorneyID, core_.session().attorneyID);
  if (!attorney) return attorney.error();
  SubmitIncidentFormInput input = given;
  // Replaces whatever the page sent with the session's id. The result is empty only when neither
  // side named an attorney, and then the input stays as given.
  if (!attorney.value().empty()) input.answeredByAttorneyID = attorney.value();
  const Json vars = {{"input", formInputJson(input)}};
  auto answers = decodeResponses(core_.gqlAs("", ops::kSubmitIncidentForm, &vars),
                                 "submitIncidentForm", false);
  if (!answers) return answers.error();
  // A missing or blank call becomes "", the form GetCaseIncidentForm also uses in its key when no
  // call is given.
  const std::string call = input.callID ? std::string(trimSpace(*input.callID)) : std::string();
  MemoCache& cache = core_.cache();
  cache.invalidate(cachekey::caseForm(input.caseID, call));
  cache.invalidate(cachekey::caseFormsOfCase(input.caseID));
  cache.invalidate(cachekey::caseDetails(input.caseID));
  if (!call.empty()) cache.invalidate(cachekey::callContext(call));
  for (const char* family : {cachekey::kMyCalls, cachekey::kGlobalLog, cachekey::kCallbackHistory})
    cache.invalidate(family);
  return answers;
}

// A blank call id leaves callID out of the request and caches the reply under the empty call,
// apart from the entries for particular calls.
Result<Responses> IncidentForms::GetCaseIncidentForm(const std::string& caseId,
                                                     const std::string& callId) {
  const std::string kase(trimSpace(caseId));
  if (kase.empty()) return Error{kCaseRequired};
  const std::string call(trimSpace(callId));
  auto answers =
      cachedCall<Responses>(&core_.cache(), cachekey::caseForm(kase, call), cachekey::kCaseFormTTL,
                            [&]() -> Result<Responses> {
                              Json vars = {{"caseID", kase}};
                              if (!call.empty()) vars["callID"] = call;
                              return decodeResponses(core_.gqlAs("", ops::kCaseIncidentForm, &vars),
                                                     "caseIncidentForm", true);
                            });
  if (!answers) return answers.error();
  return *answers.value();
}

// Asks the server each time, without the cache, and passes since on unchanged.
Result<std::vector<std::string>> IncidentForms::AttorneyFiledCallIDs(const std::string& since) {
  const std::string attorney = core_.session().attorneyID;
  if (attorney.empty()) return Error{"session not initialized: call SetSession first"};
  const Json vars = {{"attorneyId", attorney}, {"since", since}};
  auto data = core_.gqlAs("", ops::kAttorneyFiledCallIDs, &vars);
  if (!data) return data.error();
  return decodeRecord<std::vector<std::string>>(
      data.value(), "", true, false, [](auto& r) { return r.strings("attorneyFiledCallIDs"); });
}

// A failed request or an unreadable reply counts as no form, so CountFiledForms can come out low
// but never fails.
bool IncidentForms::caseHasForm(const std::string& caseId) {
  const Json vars = {{"c", caseId}};
  auto data = core_.gqlAs("", ops::kCaseHasForm, &vars);
  if (!data) return false;
  auto count = decodeRecord<std::size_t>(data.value(), "", true, false,
                                         [](auto& r) { return r.count("caseIncidentForm"); });
  return count && count.value() > 0;
}

// Counts the distinct cases that have a form, running the checks on a few threads at once. For
// {"c1", " c1 ", "", "c2"} it makes two checks, and returns 1 if only c1 has a form.
std::int64_t IncidentForms::CountFiledForms(const std::vector<std::string>& caseIds) {
  std::vector<std::string> ids;
  std::set<std::string> seen;
  for (const auto& raw : caseIds) {
    std::string id(trimSpace(raw));
    if (id.empty() || !seen.insert(id).second) continue;
    ids.push_back(std::move(id));
    // Blanks and repeats do not use up the limit, since only ids that were kept are counted; those
    // past it are not examined.
    if (ids.size() == kMaxCountedCases) break;
  }
  if (ids.empty()) return 0;
  std::mutex mu;
  std::condition_variable freed;
  std::size_t inFlight = 0;  // guarded by mu
  std::int64_t filed = 0;    // guarded by mu
  // Declared after the mutex, the condition variable and the counters so that it is destroyed
  // first: each jthread joins on destruction, while the locals it refers to still exist.
  std::vector<std::jthread> checks;
  checks.reserve(ids.size());
  for (const auto& id : ids) {
    {
      std::unique_lock lock(mu);
      // The slot is taken before the thread starts, not inside it, so there are never more than
      // kCountSlots checks under way.
      freed.wait(lock, [&] { return inFlight < kCountSlots; });
      ++inFlight;
    }
    // The id is captured by copy and the shared state by reference.
    checks.emplace_back([&, id] {
      // Runs before the lock is taken; holding it during the request would make the checks run one
      // after another.
      const bool has = caseHasForm(id);
      std::lock_guard lock(mu);
      if (has) ++filed;
      --inFlight;
      freed.notify_one();
    });
  }
  checks.clear();  // joins every check
  // Read without the lock, which is sound only because the threads were joined just above.
  return filed;
}

// Prefers the answer given for this call and otherwise uses one from elsewhere in the case. With
// "Stop" answered for call k1 and "Arrest" for k2, asking for k1 gives "Stop" and asking for k3
// gives "Arrest", the later of the two. Any failure or missing piece gives an empty string.
std::string IncidentForms::confirmedIncidentTypeForCall(const std::string& caseId,
                                                        const std::string& callId) {
  const std::string kase(trimSpace(caseId)), call(trimSpace(callId));
  if (kase.empty() || call.empty()) return {};
  // The empty call id fetches answers without naming a call, which the fallback needs.
  auto answers = GetCaseIncidentForm(kase, "");
  if (!answers || !answers.value() || answers.value()->empty()) return {};
  auto fields = ListIncidentFormFields("");
  if (!fields || !fields.value()) return {};
  const auto confirm = findConfirmField(*fields.value());
  if (!confirm) return {};
  std::string forThisCall, fallback;
  for (const auto& a : *answers.value()) {
    if (a.fieldID != confirm->id) continue;
    std::string value;
    // Only the first selected option counts. If its id is unknown or its value blank, the answer's
    // text is tried next.
    if (a.selectedOptionIDs && !a.selectedOptionIDs->empty()) {
      auto it = confirm->optionValues.find(a.selectedOptionIDs->front());
      if (it != confirm->optionValues.end()) value = trimSpace(it->second);
    }
    if (value.empty() && a.valueText) value = trimSpace(*a.valueText);
    if (value.empty()) continue;
    // An answer without a call id can only serve as the fallback, because call is not empty here.
    // Later answers overwrite earlier ones in either slot.
    const std::string answeredFor = a.callID ? std::string(trimSpace(*a.callID)) : std::string();
    (answeredFor == call ? forThisCall : fallback) = value;
  }
  return forThisCall.empty() ? fallback : forThisCall;
}

}  // namespace qrv
