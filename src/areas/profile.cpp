#include "areas/profile.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <utility>

#include "app/config.hpp"
#include "app/errors.hpp"
#include "app/operations.hpp"
#include "app/record.hpp"
#include "app/strings.hpp"
#include "areas/profile_photo.hpp"

namespace qrv {

namespace {

constexpr std::string_view kProfileWhat = "your profile";
constexpr std::string_view kPhotoWhat = "your profile photo";
// Enough of a storage refusal to tell why, without keeping a whole error page.
constexpr std::size_t kStorageBodyBytes = 2048;

struct UploadTicket {
  std::string uploadUrl;
  std::string method;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string key;
  std::string publicUrl;
};

// The nullable strings of the profile record come back empty when null.
void readProfileRecord(const RecordReader& p, MyProfile& out) {
  out.hasProfile = true;
  out.profileId = p.str("id");
  out.dateOfBirth = p.str("dateOfBirth").substr(0, 10);
  out.gender = p.str("gender");
  out.profileImageUrl = p.str("profileImageURL");
  out.addressLine1 = p.str("addressLine1");
  out.addressLine2 = p.str("addressLine2");
  out.city = p.str("city");
  out.postalCode = p.str("postalCode");
  out.countryId = p.str("countryID");
  out.subdivisionId = p.str("subdivisionID");
  out.primaryLanguageTag = p.str("primaryLanguageTag");
  out.secondaryLanguageTag = p.str("secondaryLanguageTag");
  out.notificationsEnabled = p.boolean("notificationsEnabled");
}

// The fields of the profile record, under the gateway's input names. Gender is left out when blank,
// so that saving a form without one never clears it.
Json profileFields(const MyProfileUpdate& u) {
  Json f = {{"dateOfBirth", u.dateOfBirth},
            {"addressLine1", u.addressLine1},
            {"addressLine2", u.addressLine2},
            {"city", u.city},
            {"postalCode", u.postalCode},
            {"countryID", u.countryId},
            {"subdivisionID", u.subdivisionId},
            {"primaryLanguageTag", u.primaryLanguageTag},
            {"secondaryLanguageTag", u.secondaryLanguageTag}};
  const std::string_view gender = trimSpace(u.gender);
  if (!gender.empty()) f["gender"] = std::string(gender);
  return f;
}

bool isTokenChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isToken(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!isTokenChar(c)) return false;
  return true;
}

// A line break in a header or the method would let the gateway's answer write requests of its own
// to the storage host.
bool isHeaderValue(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

void setHeader(std::vector<std::pair<std::string, std::string>>& headers, std::string name,
               std::string value) {
  std::erase_if(headers,
                [&](const auto& h) { return toLowerASCII(h.first) == toLowerASCII(name); });
  headers.emplace_back(std::move(name), std::move(value));
}

Result<UploadTicket> readTicket(const Json& data) {
  return decodeRecord<UploadTicket>(data, "", false, false, [](auto& r) {
    const RecordReader t = r.object("requestUserProfileImageUpload");
    UploadTicket out;
    out.uploadUrl = std::string(trimSpace(t.str("uploadUrl")));
    out.method = std::string(trimSpace(t.str("method")));
    for (const auto& h : t.objects("headers"))
      out.headers.emplace_back(h.str("name"), h.str("value"));
    out.key = t.str("key");
    out.publicUrl = t.str("publicUrl");
    return out;
  });
}

// The storage request the ticket describes, or the plain error for a ticket that cannot be followed
// safely. Nothing of the session goes with it.
Result<HttpRequest> storageRequest(const UploadTicket& ticket, const std::string& mediaType,
                                   std::string bytes) {
  if (!config::isHttpsOrLoopback(ticket.uploadUrl))
    return Error{"The photo storage address is not secure, so the photo was not sent."};
  HttpRequest req;
  req.method = ticket.method.empty() ? "PUT" : toUpperASCII(ticket.method);
  if (!isToken(req.method)) return Error{"upload ticket has an invalid method"};
  req.url = ticket.uploadUrl;
  // Never "100-continue": on a 417 libcurl would send the whole body a second time.
  req.headers.emplace_back("Expect", "");
  for (const auto& [name, value] : ticket.headers) {
    if (!isToken(name) || !isHeaderValue(value))
      return Error{"upload ticket has an invalid header"};
    setHeader(req.headers, name, value);
  }
  const bool typed = std::any_of(req.headers.begin(), req.headers.end(), [](const auto& h) {
    return toLowerASCII(h.first) == "content-type";
  });
  if (!typed) req.headers.emplace_back("Content-Type", mediaType);
  req.body = std::move(bytes);
  // The same bytes put to the same key again change nothing; a POST may store a second copy.
  req.idempotent = req.method == "PUT";
  return req;
}

}  // namespace

Result<MyProfile> Profile::GetMyProfile() {
  auto user = core_.authUserID();
  if (!user) return user.error();
  const Json vars = {{"id", user.value()}};
  auto account = core_.gqlAs(kProfileWhat, ops::kMyContact, &vars);
  if (!account) return account.error();
  auto read = decodeRecord<MyProfile>(account.value(), kProfileWhat, true, false, [&](auto& r) {
    MyProfile p;
    p.userId = user.value();
    p.roles = core_.authRoles();
    const RecordReader u = r.object("user");
    p.email = u.str("email");
    p.displayName = u.str("displayName");
    p.phoneE164 = u.str("phoneE164");
    return p;
  });
  if (!read) return read.error();
  MyProfile profile = std::move(read.value());

  auto record = core_.gqlAs(kProfileWhat, ops::kMyProfile, &vars);
  if (!record) {
    if (isNotFound(record.error())) return profile;
    return record.error();
  }
  auto filled = decodeRecord<MyProfile>(record.value(), kProfileWhat, true, false, [&](auto& r) {
    MyProfile p = profile;
    const RecordReader rec = r.object("userProfileByUser");
    if (rec.present()) readProfileRecord(rec, p);
    return p;
  });
  return filled;
}

Result<MyProfile> Profile::UpdateMyProfile(const MyProfileUpdate& update) {
  auto user = core_.authUserID();
  if (!user) return user.error();
  const Json contact = {
      {"input", {{"displayName", update.displayName}, {"phoneE164", update.phoneE164}}}};
  if (auto saved = core_.gqlAs("", ops::kUpdateMyContact, &contact, false); !saved)
    return saved.error();

  Json fields = profileFields(update);
  // Only a read that found no record may lead to creating one: after any other failure a record may
  // well exist, and a second one must never be made.
  auto current = GetMyProfile();
  if (!current) return current.error();
  if (current.value().hasProfile && !current.value().profileId.empty()) {
    const Json vars = {{"id", current.value().profileId}, {"input", std::move(fields)}};
    if (auto r = core_.gqlAs("", ops::kUpdateProfile, &vars, false); !r) return r.error();
  } else {
    Json input = {{"userID", user.value()}};
    for (auto& [name, value] : fields.items())
      if (!value.get_ref<const std::string&>().empty()) input[name] = value;
    const Json vars = {{"input", std::move(input)}};
    if (auto r = core_.gqlAs("", ops::kCreateProfile, &vars, false); !r) return r.error();
  }
  return GetMyProfile();
}

Result<void> Profile::ChangeMyPassword(const std::string& currentPassword,
                                       const std::string& newPassword) {
  if (trimSpace(currentPassword).empty() || trimSpace(newPassword).empty())
    return Error{"Enter your current password and a new one."};
  const Json vars = {
      {"input", {{"currentPassword", currentPassword}, {"newPassword", newPassword}}}};
  if (auto r = core_.gqlAs("", ops::kChangePassword, &vars, false); !r) return r.error();
  return {};
}

Result<std::string> Profile::UploadProfileImage(const std::string& fileName,
                                                const std::string& contentType,
                                                const std::string& data) {
  auto photo = readPhotoData(data);
  if (!photo) return photo.error();
  // Without a type from the page, the one the bytes show is right where a fixed guess may not be.
  const std::string_view given = trimSpace(contentType);
  const std::string mediaType = given.empty() ? photo.value().mediaType : std::string(given);
  const std::size_t size = photo.value().bytes.size();

  const Json ticketVars = {{"f", fileName}, {"c", mediaType}, {"s", std::to_string(size)}};
  auto answer = core_.gqlAs("", ops::kRequestPhotoUpload, &ticketVars);
  if (!answer) return answer.error();
  auto ticket = readTicket(answer.value());
  if (!ticket) return ticket.error();
  if (ticket.value().uploadUrl.empty()) return Error{"upload ticket missing url"};

  auto req = storageRequest(ticket.value(), mediaType, std::move(photo.value().bytes));
  if (!req) return req.error();
  auto sent = core_.sendWithoutToken(kPhotoWhat, req.value());
  if (!sent) return sent.error();
  const HttpResponse& resp = sent.value();
  if (!isSuccess(resp)) {
    // The raw text is scrubbed of secrets where every raw text is.
    return httpStatusError(resp.status, kPhotoWhat, false,
                           "s3 upload failed: " + std::to_string(resp.status) + " " +
                               std::string(cutUTF8(resp.body, kStorageBodyBytes)));
  }

  const Json finalVars = {{"k", ticket.value().key}};
  auto finalized = core_.gqlAs("", ops::kFinalizePhotoUpload, &finalVars);
  if (!finalized) return finalized.error();
  auto url = decodeRecord<std::string>(finalized.value(), "", false, false, [](auto& r) {
    return r.object("finalizeUserProfileImageUpload").str("profileImageURL");
  });
  if (!url) return url.error();
  return url.value().empty() ? ticket.value().publicUrl : url.value();
}

Result<std::vector<CountryLite>> Profile::ListCountriesLite() {
  auto data = core_.gqlAs("", ops::kCountries, nullptr);
  if (!data) return data.error();
  return decodeRecord<std::vector<CountryLite>>(data.value(), "", true, false, [](auto& r) {
    std::vector<CountryLite> out;
    for (const auto& c : r.objects("countries"))
      out.push_back({c.str("id"), c.str("name"), c.str("iso2")});
    return out;
  });
}

Result<std::vector<SubdivisionLite>> Profile::ListSubdivisionsLite(const std::string& countryId) {
  const std::string id(trimSpace(countryId));
  if (id.empty()) return std::vector<SubdivisionLite>{};
  const Json vars = {{"id", id}};
  auto data = core_.gqlAs("", ops::kSubdivisions, &vars);
  if (!data) return data.error();
  return decodeRecord<std::vector<SubdivisionLite>>(data.value(), "", true, false, [](auto& r) {
    std::vector<SubdivisionLite> out;
    for (const auto& s : r.objects("subdivisionsByCountry"))
      out.push_back({s.str("id"), s.str("name"), s.str("code")});
    return out;
  });
}

Result<std::vector<LanguageLite>> Profile::ListLanguagesLite() {
  auto data = core_.gqlAs("", ops::kLanguages, nullptr);
  if (!data) return data.error();
  // The gateway's order is kept; sortOrder is for its own admin screens.
  return decodeRecord<std::vector<LanguageLite>>(data.value(), "", true, false, [](auto& r) {
    std::vector<LanguageLite> out;
    for (const auto& l : r.objects("adminLanguageList"))
      if (l.boolean("isActive")) out.push_back({l.str("languageTag"), l.str("englishName")});
    return out;
  });
}

}  // namespace qrv
