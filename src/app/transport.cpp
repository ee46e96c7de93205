// The gateway transport: authenticated and public GraphQL, comms requests, one retry.
#include <nlohmann/json.hpp>
#include <thread>

#include "app/app.hpp"
#include "app/json_parse.hpp"
#include "app/log.hpp"
#include "app/operations.hpp"
#include "app/strings.hpp"

namespace qrv {

namespace {

using namespace std::chrono_literals;
constexpr auto kRetryWait = 400ms;

// Dumps compactly with the replace handler, so invalid UTF-8 in the query or variables becomes
// U+FFFD instead of making dump throw.
std::string requestBody(const std::string& query, const Json* variables) {
  Json body = {{"query", query}};
  // An empty variable map is left out, exactly like no map at all.
  if (variables && variables->is_object() && !variables->empty()) body["variables"] = *variables;
  return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// An empty token leaves the Authorization header out altogether; the public calls and the token
// renewal rely on this.
HttpRequest jsonPost(const std::string& url, std::string body, const std::string& token) {
  HttpRequest req;
  req.method = "POST";
  req.url = url;
  req.headers.emplace_back("Content-Type", "application/json");
  if (!token.empty()) req.headers.emplace_back("Authorization", "Bearer " + token);
  req.body = std::move(body);
  return req;
}

// One judged GraphQL answer.
struct Round {
  int status = 0;
  std::string statusLine;
  Json answer;            // the parsed body, an object
  // Written by the request builder on each attempt, so after a retry it names the token of the
  // last request built, which gqlAs then passes to renewOnce.
  std::string tokenUsed;  // the access token the request carried
};

// Reads the body as a GraphQL answer: an object whose `errors`, when present, is a list of
// objects with a string `message` and an `extensions.code` string.
std::optional<std::string> answerShapeProblem(const Json& answer) {
  if (!answer.is_object()) return "the answer is not a JSON object";
  auto errs = answer.find("errors");
  // Null counts as absent here, as it does for message, extensions and code below, so a body with
  // "errors": null passes as error-free.
  if (errs == answer.end() || errs->is_null()) return std::nullopt;
  if (!errs->is_array()) return "errors is not a list";
  for (const auto& e : *errs) {
    if (!e.is_object()) return "an error is not an object";
    if (auto m = e.find("message"); m != e.end() && !m->is_string() && !m->is_null())
      return "an error message is not text";
    if (auto x = e.find("extensions"); x != e.end() && !x->is_null()) {
      if (!x->is_object()) return "extensions is not an object";
      if (auto c = x->find("code"); c != x->end() && !c->is_string() && !c->is_null())
        return "an error code is not text";
    }
  }
  return std::nullopt;
}

// Returns a pointer into answer, valid only while answer lives unchanged. An absent, null or empty
// list gives nullptr, so "errors": [] is not a failure by itself.
const Json* firstError(const Json& answer) {
  auto errs = answer.find("errors");
  if (errs == answer.end() || !errs->is_array() || errs->empty()) return nullptr;
  return &(*errs)[0];
}

// A missing field and one that is not text both give an empty string, which callers treat as
// "nothing said".
std::string stringField(const Json& obj, const char* name) {
  auto it = obj.find(name);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string firstErrorCode(const Json& err) {
  auto x = err.find("extensions");
  return x != err.end() && x->is_object() ? stringField(*x, "code") : std::string();
}

}  // namespace

// Looks through all the errors, not just the first, because a 200 answer can carry the refusal in
// any of them. Messages are lowercased and matched by substring, so "Token expired at noon"
// counts. The answer may be null when only the status is known.
bool isAuthError(int status, const Json* answer) {
  if (status == 401) return true;
  if (!answer || !answer->is_object()) return false;
  auto errs = answer->find("errors");
  if (errs == answer->end() || !errs->is_array()) return false;
  for (const auto& e : *errs) {
    if (!e.is_object()) continue;
    const std::string m = toLowerASCII(stringField(e, "message"));
    for (const char* p : {"unauthorized", "unauthenticated", "token expired", "token is expired",
                          "expired token", "invalid token", "missing token", "jwt"})
      if (m.find(p) != std::string::npos) return true;
  }
  return false;
}

// Matches on the error together with its cause, so a revocation wrapped in a more general error is
// still seen. A null error is not a revocation.
bool isRevokedErr(const Error* error) {
  if (!error) return false;
  const std::string t = toLowerASCII(errorAndCause(*error));
  return t.find("session revoked") != std::string::npos ||
         t.find("logged_in_elsewhere") != std::string::npos ||
         t.find("another device") != std::string::npos;
}

// Both the phrase and the quoted name must stand in the same text. The quotes keep a field called
// "name" from matching a message about "nameSuffix". The raw text is tried too, since the text
// shown to the user may have been reworded.
bool isUnknownFieldError(const Error& error, std::string_view field) {
  std::string quoted;
  quoted.reserve(field.size() + 2);
  quoted.push_back('"');
  quoted.append(field);
  quoted.push_back('"');
  auto matches = [&](const std::string& t) {
    return t.find("Cannot query field") != std::string::npos && t.find(quoted) != std::string::npos;
  };
  return matches(error.text) || (error.user && matches(error.user->raw));
}

// The error's own text is matched loosely, while the raw detail needs the longer phrases, so a raw
// "host not found" alone does not count as a missing record.
bool isNotFound(const Error& error) {
  const std::string t = toLowerASCII(error.text);
  if (t.find("not found") != std::string::npos || t.find("no rows") != std::string::npos)
    return true;
  if (!error.user) return false;
  const std::string raw = toLowerASCII(error.user->raw);
  return raw.find("record not found") != std::string::npos ||
         raw.find("no rows in result set") != std::string::npos;
}

// Sends a request at most twice. build runs anew for each attempt, so the second one picks up the
// current URL, token and body stream instead of reusing a request already moved away. read decides
// how failures are worded and, unless idempotentOverride is given, whether a repeat is allowed.
// Any HTTP response ends the call as a success, even a 500; judging the status is left to the
// caller.
Result<HttpResponse> App::doHTTP(std::string_view what, bool read, const RequestBuilder& build,
                                 std::optional<bool> idempotentOverride) {
  const bool idempotent = idempotentOverride.value_or(read);
  auto req = build();
  if (!req) return asUserError(req.error(), what, read);
  req.value().idempotent = idempotent;
  HttpOutcome first = httpClient_->send(std::move(req.value()));
  if (auto* resp = std::get_if<HttpResponse>(&first)) return std::move(*resp);
  const TransportFault firstFault = std::get<TransportFault>(first);
  // A write that may have reached the server is never sent twice, and an oversized answer
  // would only be oversized again.
  if ((!idempotent && !firstFault.neverSent) ||
      firstFault.cause == TransportFault::Cause::ResponseTooLarge)
    return transportUserError(firstFault, what, read);
  std::this_thread::sleep_for(kRetryWait);
  auto again = build();
  // When the second request cannot be built, for instance because the session changed during the
  // wait, the first transport fault is reported, as that is what the caller's attempt ran into.
  if (!again) return transportUserError(firstFault, what, read);
  again.value().idempotent = idempotent;
  HttpOutcome second = httpClient_->send(std::move(again.value()));
  if (auto* resp = std::get_if<HttpResponse>(&second)) return std::move(*resp);
  return transportUserError(std::get<TransportFault>(second), what, read);
}

// Reads the session each time it is called, so a retry through doHTTP carries the token held at
// that moment. The token is trimmed because stray white space, above all a line break, would spoil
// the header; if nothing is left, no Authorization header is added. bareToken sends the token
// without the "Bearer " prefix.
Result<HttpRequest> App::newCommsRequest(const std::string& method, const std::string& url,
                                         std::string body, bool bareToken) const {
  HttpRequest req;
  req.method = method;
  req.url = url;
  req.body = std::move(body);
  const std::string token(trimSpace(session().jwt));
  if (!token.empty())
    req.headers.emplace_back("Authorization", bareToken ? token : "Bearer " + token);
  return req;
}

Result<HttpResponse> App::comms(std::string_view what, const CommsCall& call) {
  if (commsURL_.empty())
    return newUserError(ErrorKind::Unknown, what, call.wordAsRead, "comms url not set");
  // Drops all trailing slashes so the join does not double them: base "b//" and path "/p" give
  // "b/p".
  std::string_view base = commsURL_;
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  const std::string url = std::string(base) + call.path;
  return doHTTP(
      what, call.wordAsRead,
      [&]() -> Result<HttpRequest> {
        if (!call.jsonBody) return newCommsRequest(call.method, url, {}, call.bareToken);
        auto req = newCommsRequest(call.method, url, *call.jsonBody, call.bareToken);
        if (req) req.value().headers.emplace_back("Content-Type", "application/json");
        return req;
      },
      call.method == "GET");
}

Result<HttpResponse> App::commsUpload(std::string_view what, const CommsUpload& upload) {
  if (commsURL_.empty()) return newUserError(ErrorKind::Unknown, what, false, "comms url not set");
  std::string_view base = commsURL_;
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  const std::string url = std::string(base) + upload.path;
  // Not idempotent: once any of the body may have left, it is never sent again.
  return doHTTP(what, false, [&]() -> Result<HttpRequest> {
    auto req = newCommsRequest("POST", url, {}, upload.bareToken);
    if (!req) return req;
    HttpRequest& r = req.value();
    r.headers.emplace_back("Content-Type", upload.contentType);
    // Never "100-continue": on a 417 libcurl would send the whole body a second time.
    r.headers.emplace_back("Expect", "");
    // Opened inside the builder so that each attempt has its own stream. If the first attempt
    // failed before anything was sent, the second starts with a newly opened body.
    r.streamBody = upload.openBody();
    r.streamedSize = upload.size;
    r.totalLimit = upload.totalLimit;
    r.sendStallLimit = upload.stallLimit;
    return req;
  });
}

// Adds no credentials of its own; the request goes out with the headers it came with. The builder
// returns a copy, leaving the caller's request intact for a second attempt, and the request's own
// idempotent flag decides whether a possibly sent one is repeated.
Result<HttpResponse> App::sendWithoutToken(std::string_view what, const HttpRequest& request) {
  return doHTTP(
      what, operationOfMethod(request.method), [&]() -> Result<HttpRequest> { return request; },
      request.idempotent);
}

Result<HttpRequest> App::commsPost(const std::string& url, const Json& body) const {
  auto req =
      newCommsRequest("POST", url, body.dump(-1, ' ', false, Json::error_handler_t::replace));
  if (req) req.value().headers.emplace_back("Content-Type", "application/json");
  return req;
}

// A body that is not JSON and one with the wrong shape end in the same kind of error, built from
// the HTTP status with a detail that starts with "decode ". sendRenewal tests for that prefix, so
// the two must change together. A failing status with a readable body is not an error here;
// judgeGraphQLAnswer deals with it.
Result<Json> parseGraphQLAnswer(int status, const std::string& statusLine, const std::string& body,
                                std::string_view what, bool read) {
  std::string problem;
  Json answer;
  if (auto parsed = parseJSON(body); !parsed) {
    problem = parsed.error().text;
  } else {
    answer = std::move(parsed.value());
    if (auto shape = answerShapeProblem(answer)) problem = *shape;
  }
  if (!problem.empty())
    return httpStatusError(status, what, read, "decode " + statusLine + ": " + problem);
  return answer;
}

// Turns a well-shaped answer into its data or an error, in a fixed order. A reported error comes
// first, even beside status 200 or partial data, since it says more than the status. Then comes a
// failing status, then missing data. With wantData false, missing data gives a null Json; a
// "data": null that is present is returned as null either way.
Result<Json> judgeGraphQLAnswer(const Json& answer, int status, const std::string& statusLine,
                                std::string_view what, bool read, bool wantData, bool publicPath) {
  if (const Json* err = firstError(answer)) {
    const std::string code(trimSpace(firstErrorCode(*err)));
    Error e = gatewayErrorWithCode(stringField(*err, "message"), code, what, read);
    if (!code.empty()) e.code = code;
    return e;
  }
  // A failing status without errors is no success, whatever the body says.
  if (status >= 400) return httpStatusError(status, what, read, "http " + statusLine);
  auto data = answer.find("data");
  if (data == answer.end()) {
    if (!wantData) return Json();
    const std::string msg = "unexpected end of JSON input";
    return publicPath ? asUserError(Error{msg}, what, read)
                      : newUserError(ErrorKind::Server, what, read, msg);
  }
  return *data;
}

// Sends one GraphQL round and reads its body. Fills round on success. With a session epoch,
// every attempt carries a token of that session only: once the session has changed, nothing
// more is sent.
static Result<void> sendRound(App& app, std::string_view what, bool read, const std::string& body,
                              bool withToken, Round& round,
                              std::optional<std::uint64_t> epoch = std::nullopt) {
  auto resp = app.doHTTP(what, read, [&]() -> Result<HttpRequest> {
    const SessionFields s = app.session();  // URL and token as they are when the attempt begins
    if (epoch && s.epoch != *epoch) return Error{"the session ended before the request was sent"};
    // Recorded from the same snapshot that supplies the URL and header, so it matches what was
    // sent even if the session changes right afterwards.
    round.tokenUsed = withToken ? s.jwt : std::string();
    return jsonPost(s.gqlURL, body, round.tokenUsed);
  });
  if (!resp) return resp.error();
  round.status = resp.value().status;
  round.statusLine = resp.value().statusLine;
  auto answer = parseGraphQLAnswer(round.status, round.statusLine, resp.value().body, what, read);
  if (!answer) return answer.error();
  round.answer = std::move(answer.value());
  return {};
}

static Result<Json> judgeAnswer(const Round& round, std::string_view what, bool read, bool wantData,
                                bool publicPath) {
  return judgeGraphQLAnswer(round.answer, round.status, round.statusLine, what, read, wantData,
                            publicPath);
}

// The payload of "session:kicked": whether the gateway said the account moved elsewhere, or
// only that the session ended.
static std::string kickedPayload(const Error& error) {
  const std::string t = toLowerASCII(errorAndCause(error));
  const bool elsewhere = t.find("logged_in_elsewhere") != std::string::npos ||
                         t.find("another device") != std::string::npos ||
                         t.find("superseded") != std::string::npos;
  return elsewhere ? R"({"reason":"elsewhere"})" : R"({"reason":"ended"})";
}

// Runs an authenticated call, renewing the token at most once. The epoch taken at the start ties
// both rounds, the renewal and any end-of-session event to one session, so a user who signs in
// meanwhile is not affected by this call. The first round is sent; if it is refused for
// authentication, renewOnce runs and the same body goes out again. Other errors go straight to
// judgeAnswer.
Result<Json> App::gqlAs(std::string_view what, const std::string& query, const Json* variables,
                        bool wantData) {
  const bool read = operationOfQuery(query);
  const SessionFields start = session();
  if (start.gqlURL.empty())
    return newUserError(ErrorKind::Auth, what, read,
                        "session not initialized: SetSession was never called");
  const std::string body = requestBody(query, variables);
  Round round;
  if (auto sent = sendRound(*this, what, read, body, true, round, start.epoch); !sent)
    return sent.error();
  if (isAuthError(round.status, &round.answer)) {
    if (session().refreshTok.empty()) {
      emitSessionEnd(start.epoch, "session:locked");
      return newUserError(ErrorKind::Auth, what, read, "unauthorized: no refresh token held");
    }
    bool refused = false;
    // Passes the token the refused request carried, not the one held now, because another call may
    // have replaced it in the meantime.
    auto renewed = renewOnce(round.tokenUsed, start.epoch, refused);
    if (!renewed) {
      // Only the gateway's refusal of the refresh token ends the session; a renewal that could
      // not be answered fails this call with its own sentence.
      if (!refused) return renewed.error();
      if (isRevokedErr(&renewed.error()))
        emitSessionEnd(start.epoch, "session:kicked", kickedPayload(renewed.error()));
      else
        emitSessionEnd(start.epoch, "session:locked");
      return newUserError(ErrorKind::Auth, what, read,
                          "unauthorized: refresh failed: " + renewed.error().text);
    }
    // The builder in sendRound reads the session again, which is how the renewed token gets into
    // this round.
    if (auto sent = sendRound(*this, what, read, body, true, round, start.epoch); !sent)
      return sent.error();
    // A refusal straight after a successful renewal is reported as a lack of permission, not an
    // ended session: no event is emitted and no further renewal is tried, which also rules out a
    // loop.
    if (isAuthError(round.status, &round.answer)) {
      const Json* err = firstError(round.answer);
      std::string raw = err ? stringField(*err, "message") : std::string();
      return newUserError(ErrorKind::Permission, what, read, raw.empty() ? "unauthorized" : raw);
    }
  }
  return judgeAnswer(round, what, read, wantData, false);
}

// Sends the refresh token in the variables and no access token. refused separates a rejected
// token, which lets gqlAs end the session, from a renewal that merely failed. It is cleared first,
// so early returns such as a missing gateway URL leave it false.
Result<Json> App::sendRenewal(const std::string& refreshToken, bool& refused) {
  static constexpr std::string_view kWhat = "renewing your session";
  refused = false;
  if (ensureGatewayURL().empty())
    return newUserError(ErrorKind::Unknown, kWhat, false, "gateway url not set");
  const Json vars = {{"input", {{"refreshToken", refreshToken}}}};
  Round round;
  if (auto sent =
          sendRound(*this, kWhat, false, requestBody(ops::kRenewTokens, &vars), false, round);
      !sent) {
    // A refusal by status stands even when its body could not be read.
    const auto& user = sent.error().user;
    // The "decode " prefix shows that a response did arrive and only its body was unreadable. A
    // transport failure lacks it and so does not count as a refusal.
    refused = user && (user->kind == ErrorKind::Auth || user->kind == ErrorKind::Permission) &&
              user->raw.rfind("decode ", 0) == 0;
    return sent.error();
  }
  auto data = judgeAnswer(round, kWhat, false, true, true);
  if (!data) {
    // An answer that names a reason refuses the token, unless the gateway itself failed.
    const bool gatewayFailed = data.error().user && data.error().user->kind == ErrorKind::Server;
    // A readable 401 or 403 refuses the token even without an errors list. A 200 with neither
    // errors nor data does not, so the session survives it.
    refused =
        (firstError(round.answer) && !gatewayFailed) || round.status == 401 || round.status == 403;
  }
  return data;
}

// Announces the end of a session once, however many calls fail together. sessionEndAnnounced_
// holds the last announced epoch plus one: for epoch 3 the first caller moves it from 0 to 4 and
// emits, and a second caller finds 4 > 3 and leaves. A failed exchange reloads announced, so the
// loop tests the newer value before trying again.
void App::emitSessionEnd(std::uint64_t epoch, const std::string& name,
                         const std::string& payloadJson) {
  if (session().epoch != epoch) return;  // events only speak for the session now held
  std::uint64_t announced = sessionEndAnnounced_.load();
  while (announced <= epoch) {
    if (sessionEndAnnounced_.compare_exchange_weak(announced, epoch + 1)) {
      emitEvent(name, payloadJson);
      return;
    }
  }
}

Result<Json> App::gql(const std::string& query, const Json* variables, bool wantData) {
  return gqlAs("", query, variables, wantData);
}

// Sends without a token or an epoch, so an authentication error is returned as it is, with no
// renewal and no session event.
Result<Json> App::publicGQL(std::string_view what, const std::string& query, const Json* variables,
                            bool wantData) {
  const bool read = operationOfQuery(query);
  if (ensureGatewayURL().empty())
    return newUserError(ErrorKind::Unknown, what, read, "gateway url not set");
  Round round;
  if (auto sent = sendRound(*this, what, read, requestBody(query, variables), false, round); !sent)
    return sent.error();
  return judgeAnswer(round, what, read, wantData, true);
}

// Returns the session's gateway URL, filling it from the configured default if none is set. Test
// and fill happen under one lock, so concurrent callers cannot both fill it. A refused default
// leaves the URL empty, which callers must check for; the next call tries again.
std::string App::ensureGatewayURL() {
  std::string url;
  bool filled = false;
  {
    std::lock_guard lock(sessionMu_);
    if (session_.gqlURL.empty()) {
      const std::string fallback = config::DefaultGatewayURL();
      // The same rule as SetGatewayURL: the token never travels in clear to another machine.
      if (auto problem = config::gatewayURLProblem(fallback)) {
        log::logf("[config] gateway URL from the environment refused: %s", problem->c_str());
      } else {
        session_.gqlURL = fallback;
        filled = true;
      }
    }
    url = session_.gqlURL;
  }
  // Runs after the lock is released, and only in the call that filled the URL.
  if (filled) publishAuditSession();
  return url;
}

}  // namespace qrv
