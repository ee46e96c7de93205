/*
 * Turns loosely typed JSON into input structs, giving nothing at all when a member has the wrong
 * type. Each reader wraps the value in a Members object, fetches its members one after another and
 * asks `ok()` once at the end, because a failed fetch only sets a flag and returns an empty value.
 * Missing and null members are no failure, and names that aren't asked for are ignored.
 */
#include "bind/inputs.hpp"

#include <nlohmann/json.hpp>

namespace qrv::bind {

namespace {

using json = nlohmann::json;

// One object's members, failing once any of them has the wrong type.
class Members {
 public:
  // Keeps a pointer to `j`, which has to outlive this object. A value that isn't an object starts
  // out failed, and the getters then find nothing.
  explicit Members(const json& j) : obj_(j.is_object() ? &j : nullptr), ok_(j.is_object()) {}
  bool ok() const { return ok_; }

  std::optional<std::string> optStr(const char* name) {
    const json* v = get(name);
    if (!v) return std::nullopt;
    if (!v->is_string()) return fail<std::string>();
    return v->get<std::string>();
  }
  // Missing, null and "" come out the same; use `optStr` where the difference matters.
  std::string str(const char* name) { return optStr(name).value_or(""); }
  bool boolean(const char* name) {
    const json* v = get(name);
    if (!v) return false;
    if (!v->is_boolean()) return fail<bool>().value_or(false);
    return v->get<bool>();
  }
  std::optional<std::vector<std::string>> optStrings(const char* name) {
    const json* v = get(name);
    if (!v) return std::nullopt;
    auto list = readStrings(*v);
    if (!list) ok_ = false;
    // An empty array gives a present, empty list, while a missing member gives nothing.
    return list;
  }
  // Each element of a list member read by `read`; nothing when missing or null.
  template <class T, class F>
  std::optional<std::vector<T>> optList(const char* name, F&& read) {
    const json* v = get(name);
    if (!v) return std::nullopt;
    if (!v->is_array()) return fail<std::vector<T>>();
    std::vector<T> out;
    for (const json& e : *v) {
      auto item = read(e);
      // One bad element fails the whole list, so a caller doesn't get a shortened one.
      if (!item) return fail<std::vector<T>>();
      out.push_back(std::move(*item));
    }
    return out;
  }

 private:
  const json* get(const char* name) const {
    if (!obj_) return nullptr;
    auto it = obj_->find(name);
    return it == obj_->end() || it->is_null() ? nullptr : &*it;
  }
  template <class T>
  std::optional<T> fail() {
    ok_ = false;
    return std::nullopt;
  }
  const json* obj_;
  bool ok_;
};

// Missing `optionIDs` become an empty list, whereas the two values stay absent.
std::optional<IncidentFormAnswerInput> readAnswer(const json& j) {
  Members m(j);
  IncidentFormAnswerInput a;
  a.fieldID = m.str("fieldID");
  a.valueText = m.optStr("valueText");
  a.valueJSON = m.optStr("valueJSON");
  a.optionIDs = m.optStrings("optionIDs").value_or(std::vector<std::string>{});
  if (!m.ok()) return std::nullopt;
  return a;
}

}  // namespace

std::optional<std::vector<std::string>> readStrings(const json& j) {
  if (!j.is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const json& e : j) {
    if (!e.is_string()) return std::nullopt;
    out.push_back(e.get<std::string>());
  }
  return out;
}

// `caseID` may come back empty: its type is checked here, its presence is not.
std::optional<SubmitIncidentFormInput> readFormInput(const json& j) {
  Members m(j);
  SubmitIncidentFormInput in;
  in.caseID = m.str("caseID");
  in.callID = m.optStr("callID");
  in.answeredByAttorneyID = m.optStr("answeredByAttorneyID");
  in.answers = m.optList<IncidentFormAnswerInput>("answers", readAnswer);
  if (!m.ok()) return std::nullopt;
  return in;
}

std::optional<CreateCaseReportInput> readReportInput(const json& j) {
  Members m(j);
  CreateCaseReportInput in;
  in.caseID = m.str("caseID");
  in.callID = m.optStr("callID");
  in.attorneyID = m.optStr("attorneyID");
  in.leoConductTypeID = m.optStr("leoConductTypeID");
  in.dispositionTypeIDs = m.optStrings("dispositionTypeIDs");
  in.lfrNotes = m.optStr("lfrNotes");
  // A missing or null attestation reads as false, so it has to be given explicitly to count.
  in.attestation = m.boolean("attestation");
  if (!m.ok()) return std::nullopt;
  return in;
}

std::optional<VonageClientCredentialsRequest> readCredentialsRequest(const json& j) {
  // A bare integer is taken as the lifetime with an empty user: 600 gives the same as
  // {"ttlSeconds": 600}.
  if (j.is_number_integer()) {
    // The parser stores non-negative integers as unsigned, so 9223372036854775808 would turn
    // negative in the signed field; it is refused instead.
    if (j.is_number_unsigned() && j.get<std::uint64_t>() > INT64_MAX) return std::nullopt;
    return VonageClientCredentialsRequest{"", j.get<std::int64_t>()};
  }
  Members m(j);
  VonageClientCredentialsRequest r;
  r.user = m.str("user");
  if (j.is_object()) {
    auto it = j.find("ttlSeconds");
    if (it != j.end() && !it->is_null()) {
      // Members has no integer getter, so the same range rule is applied here. 600.0 is refused
      // too, being a floating-point number.
      if (!it->is_number_integer() ||
          (it->is_number_unsigned() && it->get<std::uint64_t>() > INT64_MAX))
        return std::nullopt;
      r.ttlSeconds = it->get<std::int64_t>();
    }
  }
  if (!m.ok()) return std::nullopt;
  return r;
}

std::optional<ChatSendOptions> readChatSendOptions(const json& j) {
  // Null means no options and succeeds with the defaults; without this line Members would reject
  // it as a non-object.
  if (j.is_null()) return ChatSendOptions{};
  if (!j.is_object()) return std::nullopt;
  Members m(j);
  ChatSendOptions o;
  o.format = m.str("format");
  o.replyToMsgId = m.str("replyToMsgId");
  o.replyToFrom = m.str("replyToFrom");
  o.replyToSnippet = m.str("replyToSnippet");
  o.forwardedFrom = m.str("forwardedFrom");
  if (!m.ok()) return std::nullopt;
  return o;
}

// A member left out arrives as "", exactly like one that was cleared, so the result can't say
// which fields were given.
std::optional<MyProfileUpdate> readProfileUpdate(const json& j) {
  if (!j.is_object()) return std::nullopt;
  Members m(j);
  MyProfileUpdate u;
  u.displayName = m.str("displayName");
  u.phoneE164 = m.str("phoneE164");
  u.dateOfBirth = m.str("dateOfBirth");
  u.gender = m.str("gender");
  u.addressLine1 = m.str("addressLine1");
  u.addressLine2 = m.str("addressLine2");
  u.city = m.str("city");
  u.postalCode = m.str("postalCode");
  u.countryId = m.str("countryId");
  u.subdivisionId = m.str("subdivisionId");
  u.primaryLanguageTag = m.str("primaryLanguageTag");
  u.secondaryLanguageTag = m.str("secondaryLanguageTag");
  if (!m.ok()) return std::nullopt;
  return u;
}

}  // namespace qrv::bind
