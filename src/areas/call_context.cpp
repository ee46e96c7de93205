/*
 * Finds the case behind a call and gathers what is known of that case and its member; it also
 * links calls to cases and lists cases, calls and documents. GetCallContext is the main path:
 * resolveCaseIDForCall asks the comms service for the case, getCaseDetails asks the gateway about
 * it, and a fresh type code and the incident forms refine the result. The context, the call's
 * case, the case details and the member's documents are cached under separate keys in the core's
 * cache, so a change must drop each entry it affects, as LinkCallToCase does.
 */
#include "areas/call_context.hpp"

#include <nlohmann/json.hpp>

#include "app/errors.hpp"
#include "app/operations.hpp"
#include "app/record.hpp"
#include "app/strings.hpp"
#include "areas/comms_body.hpp"
#include "areas/incident_forms.hpp"

namespace qrv {

namespace {

constexpr const char* kCallRequired = "callID is required";
constexpr const char* kCaseRequired = "caseID is required";
constexpr std::string_view kThisCall = "this call";

std::string upperTrimmed(std::string_view s) { return toUpperASCII(trimSpace(s)); }

CaseDetails readCase(const RecordReader& c) {
  CaseDetails d;
  // A case missing from the answer gives empty details, not an error.
  if (!c.present()) return d;
  d.title = c.str("title");
  d.status = c.str("status");
  d.incidentTypeId = c.str("incidentTypeID");
  if (const RecordReader type = c.object("incidentType"); type.present()) {
    // The id on the case itself wins; the one inside the nested type only fills a gap.
    if (d.incidentTypeId.empty()) d.incidentTypeId = type.str("id");
    d.incidentTypeCode = type.str("code");
  }
  if (const RecordReader user = c.object("user"); user.present()) {
    d.memberEmail = user.str("email");
    std::tie(d.memberFirstName, d.memberLastName) = splitDisplayName(user.str("displayName"));
    d.memberPhone = trimSpace(user.str("phoneE164"));
    d.memberCountry = upperTrimmed(user.str("countryISO2"));
  }
  if (const RecordReader place = c.object("jurisdiction"); place.present()) {
    d.city = place.str("name");
    d.state = place.str("region");
    // Kept apart from the member's own country, so that loadContext can choose between the two.
    d.callCountry = upperTrimmed(place.str("countryISO2"));
  }
  return d;
}

// Keeps "no list" apart from "empty list": without the field the result is nullopt, with an empty
// list it is an empty vector. A failed request passes its error through unchanged.
template <class T, class F>
Result<std::optional<std::vector<T>>> nullableRows(const Result<Json>& data, const char* field,
                                                   F&& readRow) {
  if (!data) return data.error();
  return decodeRecord<std::optional<std::vector<T>>>(data.value(), "", true, false,
                                                     [&](auto& r) -> std::optional<std::vector<T>> {
                                                       if (!r.has(field)) return std::nullopt;
                                                       std::vector<T> out;
                                                       for (const auto& row : r.objects(field))
                                                         out.push_back(readRow(row));
                                                       return out;
                                                     });
}

}  // namespace

// The first word is the first name and the rest, joined by single spaces, the last name: "  Ana
// Maria Lopez " gives "Ana" and "Maria Lopez". A single word leaves the last name empty, and a
// blank name leaves both empty.
std::pair<std::string, std::string> splitDisplayName(std::string_view name) {
  std::vector<std::string> words;
  std::string word;
  for (char c : name) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      if (!word.empty()) words.push_back(std::move(word));
      // A moved-from string has an unspecified value, so it is cleared before the next word is
      // collected.
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  if (words.empty()) return {};
  std::string rest;
  for (std::size_t i = 1; i < words.size(); ++i) rest += (i > 1 ? " " : "") + words[i];
  return {words[0], rest};
}

Result<CallContext> CallContextArea::GetCallContext(const std::string& callId) {
  const std::string call(trimSpace(callId));
  // Trimming comes before the cache key is made, so " 7 " and "7" share one entry and a blank id
  // gets no entry at all.
  if (call.empty()) return Error{kCallRequired};
  auto ctx = cachedCall<CallContext>(
      &core_.cache(), cachekey::callContext(call),
      [](const CallContext& c) -> std::chrono::milliseconds {
        // The lifetime depends on the result: a context without a case is kept for the caseless
        // period, the same one that resolveCaseIDForCall uses for an empty case id.
        return c.caseId.empty() ? cachekey::kCaselessCallTTL : cachekey::kCallContextTTL;
      },
      [&] { return loadContext(call); });
  if (!ctx) return ctx.error();
  return *ctx.value();
}

// Failing to find the case or its details fails the whole context, and nothing partial is
// returned. The two later type lookups cannot fail it: an empty answer from them just leaves the
// value found before.
Result<CallContext> CallContextArea::loadContext(const std::string& call) {
  CallContext ctx;
  ctx.callId = call;
  auto caseId = resolveCaseIDForCall(call);
  if (!caseId) return caseId.error();
  ctx.caseId = caseId.value();
  // A call without a case is a valid result in which only the call id is filled in.
  if (ctx.caseId.empty()) return ctx;
  auto details = getCaseDetails(ctx.caseId);
  if (!details) return details.error();
  const CaseDetails& d = details.value();
  ctx.caseTitle = d.title;
  ctx.caseStatus = d.status;
  ctx.incidentTypeId = d.incidentTypeId;
  ctx.memberFirstName = d.memberFirstName;
  ctx.memberLastName = d.memberLastName;
  ctx.memberEmail = d.memberEmail;
  ctx.memberPhone = d.memberPhone;
  ctx.city = d.city;
  ctx.state = d.state;
  ctx.memberIncidentTypeCode = d.incidentTypeCode;
  // The country of the case's jurisdiction comes first and the member's stands in for it: no
  // jurisdiction country and a member in "ca" give "CA".
  ctx.callCountryIso2 = upperTrimmed(d.callCountry.empty() ? d.memberCountry : d.callCountry);
  // The details above may come from the cache, so the type code is asked for again without it. If
  // that yields nothing, the code from the details stands.
  if (std::string fresh = freshCaseIncidentTypeCode(ctx.caseId); !fresh.empty())
    ctx.memberIncidentTypeCode = std::move(fresh);
  // A type confirmed for this very call takes precedence over the member's. memberIncidentTypeCode
  // keeps the member's own, so both can be told apart afterwards.
  ctx.incidentTypeCode = forms_.confirmedIncidentTypeForCall(ctx.caseId, call);
  if (ctx.incidentTypeCode.empty()) ctx.incidentTypeCode = ctx.memberIncidentTypeCode;
  return ctx;
}

// Cached separately from the whole context, so a pairing stored by seedCallCase is found here
// before any request is made.
Result<std::string> CallContextArea::resolveCaseIDForCall(const std::string& callId) {
  const std::string call(trimSpace(callId));
  if (call.empty()) return Error{kCallRequired};
  auto caseId = cachedCall<std::string>(
      &core_.cache(), cachekey::callCase(call),
      [](const std::string& id) -> std::chrono::milliseconds {
        // An empty id means that the call has no case. That answer is cached too, with its own
        // lifetime.
        return id.empty() ? cachekey::kCaselessCallTTL : cachekey::kCallCaseTTL;
      },
      [&]() -> Result<std::string> {
        // The id is escaped because it goes into the query string, where a character such as &
        // would otherwise end the parameter.
        auto resp = core_.comms(
            kThisCall,
            CommsCall{"GET", "/api/calls/context?callId=" + queryEscape(call), std::nullopt, true});
        if (!resp) return resp.error();
        const HttpResponse& r = resp.value();
        if (!isSuccess(r))
          return httpStatusError(r.status, kThisCall, true,
                                 "call context: " + r.statusLine + ": " + r.body);
        return decodeCommsBody<std::string>(r.body, [](auto& rec) {
          (void)rec.str("callId");
          return std::string(trimSpace(rec.str("caseId")));
        });
      });
  if (!caseId) return caseId.error();
  return *caseId.value();
}

// Stores a pairing the caller already knows, which spares the request. Only the callCase entry is
// written; a context already cached for the call stays until it expires or is invalidated.
void CallContextArea::seedCallCase(const std::string& callId, const std::string& caseId) {
  const std::string call(trimSpace(callId)), kase(trimSpace(caseId));
  // An empty case id must not get in: it would read as "no case" and be kept for the longer
  // lifetime meant for real pairings.
  if (call.empty() || kase.empty()) return;
  core_.cache().set(cachekey::callCase(call),
                    std::shared_ptr<const std::string>(std::make_shared<const std::string>(kase)),
                    cachekey::kCallCaseTTL);
}

Result<CaseDetails> CallContextArea::getCaseDetails(const std::string& caseId) {
  const std::string kase(trimSpace(caseId));
  if (kase.empty()) return Error{kCaseRequired};
  auto details = cachedCall<CaseDetails>(&core_.cache(), cachekey::caseDetails(kase),
                                         cachekey::kCaseDetailsTTL, [&]() -> Result<CaseDetails> {
                                           const Json vars = {{"id", kase}};
                                           auto data = core_.gqlAs("", ops::kCaseDetails, &vars);
                                           if (!data) return data.error();
                                           return decodeRecord<CaseDetails>(
                                               data.value(), "", true, false,
                                               [](auto& r) { return readCase(r.object("case")); });
                                         });
  if (!details) return details.error();
  return *details.value();
}

// Goes past the cache on purpose and turns a failed request, an undecodable answer and a missing
// code alike into an empty string, which loadContext takes as "keep what you have".
std::string CallContextArea::freshCaseIncidentTypeCode(const std::string& caseId) {
  const std::string kase(trimSpace(caseId));
  if (kase.empty()) return {};
  const Json vars = {{"id", kase}};
  auto data = core_.gqlAs("", ops::kCaseIncidentTypeCode, &vars);
  if (!data) return {};
  auto code = decodeRecord<std::string>(data.value(), "", true, false, [](auto& r) {
    return std::string(trimSpace(r.object("case").object("incidentType").str("code")));
  });
  return code ? code.value() : std::string();
}

Result<bool> CallContextArea::LinkCallToCase(const std::string& callId, const std::string& caseId,
                                             const std::optional<std::string>& attorneyId) {
  // Settled before the request goes out, so an error here means that nothing was sent.
  auto attorney = filingAttorney(attorneyId, core_.session().attorneyID);
  if (!attorney) return attorney.error();
  Json input = {{"callID", callId}, {"caseID", caseId}};
  // Without an attorney the key is left out of the input altogether, not sent as an empty string.
  if (!attorney.value().empty()) input["attorneyID"] = attorney.value();
  const Json vars = {{"input", std::move(input)}};
  auto data = core_.gqlAs("", ops::kLinkCallToCase, &vars);
  if (!data) return data.error();
  auto linked = decodeRecord<bool>(data.value(), "", false, false,
                                   [](auto& r) { return r.boolean("linkCallToCase"); });
  if (!linked) return linked;
  MemoCache& cache = core_.cache();
  // Context and pairing must go together: a context rebuilt from a stale callCase entry would show
  // the old case again. This also runs when the gateway answers false.
  cache.invalidate(cachekey::callContext(callId));
  cache.invalidate(cachekey::callCase(callId));
  cache.invalidate(cachekey::caseDetails(caseId));
  for (const char* family : {cachekey::kMyCalls, cachekey::kGlobalLog, cachekey::kCallbackHistory})
    cache.invalidate(family);
  return linked;
}

// Not cached: each call asks the gateway. A blank user id is refused before that.
Result<std::optional<std::vector<MemberCaseRow>>> CallContextArea::MemberCases(
    const std::string& userId) {
  const std::string user(trimSpace(userId));
  if (user.empty()) return Error{"userID is required"};
  const Json vars = {{"u", user}};
  return nullableRows<MemberCaseRow>(
      core_.gqlAs("", ops::kCasesByUser, &vars), "casesByUser", [](const RecordReader& c) {
        // The values are matched to the struct's members by position. Being read as strings alike,
        // two swapped ones would still compile, so a change in the struct's order must be followed
        // here.
        return MemberCaseRow{c.str("id"), c.str("title"), c.str("status"), c.str("incidentTypeID"),
                             c.str("createdAt")};
      });
}

Result<std::optional<std::vector<CaseCallRow>>> CallContextArea::CallsByCase(
    const std::string& caseId) {
  const std::string kase(trimSpace(caseId));
  if (kase.empty()) return Error{kCaseRequired};
  // The variable is called "caseId" here but "id" in getCaseDetails; each name has to match the
  // one its operation declares.
  const Json vars = {{"caseId", kase}};
  return nullableRows<CaseCallRow>(
      core_.gqlAs("", ops::kCallsByCase, &vars), "commsCallsByCase", [](const RecordReader& c) {
        return CaseCallRow{c.str("id"),        c.str("direction"),  c.str("status"),
                           c.str("startedAt"), c.str("answeredAt"), c.str("endedAt"),
                           c.str("createdAt")};
      });
}

// One request brings both the documents and the fields. MemberDocuments and MemberDocumentFields
// each return one half, so whichever is called second is served from the cache while the entry
// lasts.
Result<MemberDocs> CallContextArea::memberDocs(const std::string& callId) {
  static constexpr std::string_view kWhat = "the member's documents";
  const std::string call(trimSpace(callId));
  if (call.empty()) return Error{"missing callId"};
  auto docs = cachedCall<MemberDocs>(
      &core_.cache(), cachekey::memberDocs(call), cachekey::kMemberDocsTTL,
      [&]() -> Result<MemberDocs> {
        auto resp = core_.comms(
            kWhat, CommsCall{"GET", "/api/calls/member-documents?callId=" + queryEscape(call),
                             std::nullopt, true});
        if (!resp) return resp.error();
        const HttpResponse& r = resp.value();
        if (!isSuccess(r))
          return httpStatusError(r.status, kWhat, true, "member documents: " + r.statusLine);
        return decodeCommsBody<MemberDocs>(r.body, [](auto& rec) {
          MemberDocs out;
          if (rec.has("documents")) {
            // Created before the rows are read, so a list that is present but empty gives an empty
            // vector, while a missing one stays nullopt.
            out.documents.emplace();
            for (const auto& d : rec.objects("documents")) {
              // Read as signed first: a negative size becomes 0 below, where a plain cast would
              // turn -1 into 18446744073709551615.
              const std::int64_t size = d.integer("sizeBytes");
              out.documents->push_back(MemberDocument{
                  d.str("id"), d.str("docType"), d.str("title"), d.str("documentType"),
                  d.integer("documentTypeSort"), d.integer("fieldSort"), d.str("filename"),
                  d.str("contentType"), size < 0 ? 0u : static_cast<std::uint64_t>(size),
                  d.str("status"), d.str("createdAt"), d.str("url")});
            }
          }
          // Judged independently of the documents, so an answer may carry either list without the
          // other.
          if (rec.has("fields")) {
            out.fields.emplace();
            for (const auto& f : rec.objects("fields"))
              out.fields->push_back(MemberDocumentField{
                  f.str("name"), f.str("title"), f.str("type"), f.str("value"), f.str("updatedAt"),
                  f.str("documentType"), f.integer("documentTypeSort"), f.integer("fieldSort")});
          }
          return out;
        });
      });
  if (!docs) return docs.error();
  return *docs.value();
}

Result<std::optional<std::vector<MemberDocument>>> CallContextArea::MemberDocuments(
    const std::string& callId) {
  // An error from the shared load is passed on as it is; it is never turned into an empty list.
  auto docs = memberDocs(callId);
  if (!docs) return docs.error();
  return docs.value().documents;
}

Result<std::optional<std::vector<MemberDocumentField>>> CallContextArea::MemberDocumentFields(
    const std::string& callId) {
  auto docs = memberDocs(callId);
  if (!docs) return docs.error();
  return docs.value().fields;
}

}  // namespace qrv
