// Sign-in, the session's attorney, token renewal, session status and sign-out.
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/encoding.hpp"
#include "app/json_parse.hpp"
#include "app/log.hpp"
#include "app/operations.hpp"
#include "app/record.hpp"
#include "app/strings.hpp"
#include "areas/areas.hpp"

namespace qrv {

namespace {

const char* const kNotAuthorized =
    "This account isn't authorized for the Quorvel desktop app. It's for attorneys and support "
    "staff only.";
constexpr std::size_t kMinPasswordBytes = 8;

// A missing claim, a claim that isn't text and a value that isn't an object all give an empty
// string, unlike RecordReader, which reports a wrong type.
std::string str(const Json& obj, const char* name) {
  if (!obj.is_object()) return {};
  auto it = obj.find(name);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Claims are read leniently: string elements of a list, others skipped.
std::vector<std::string> stringList(const Json& obj, const char* name) {
  std::vector<std::string> out;
  if (!obj.is_object()) return out;
  auto it = obj.find(name);
  if (it == obj.end() || !it->is_array()) return out;
  for (const auto& v : *it)
    if (v.is_string()) out.push_back(v.get<std::string>());
  return out;
}

// What a sign-in, a code sign-in and a renewal answer with.
struct IssuedTokens {
  std::string accessToken;
  std::string refreshToken;
  std::string userID;
  std::vector<std::string> roles;
  // Stays false after a renewal, whose document doesn't ask for it.
  bool otherSessionsRevoked = false;
};

// A missing record yields empty tokens without an error here; establishSession and renewTokens
// refuse those.
IssuedTokens readIssuedTokens(const RecordReader& r) {
  return {r.str("accessToken"), r.str("refreshToken"), r.str("userID"), r.strings("roles"),
          r.boolean("otherSessionsRevoked")};
}

// Whether a token that states roles states an allowed one; a token without a roles claim passes.
bool tokenRolesAllowed(const std::string& token) {
  auto payload = decodeJWTPayload(token);
  // An unreadable token passes as well. A roles claim that is present but empty, or not a list,
  // gives no roles and is refused.
  if (!payload || !payload.value().is_object() || !payload.value().contains("roles")) return true;
  return hasAllowedRole(stringList(payload.value(), "roles"));
}

}  // namespace

// Takes the text between the first and second dot, so "a.b.c" yields "b", and decodes it to a JSON
// object. It only reads the claims: the header and signature parts are not looked at.
Result<Json> decodeJWTPayload(std::string_view token) {
  const auto dot = token.find('.');
  if (dot == std::string_view::npos) return Error{"no session"};
  std::string_view part = token.substr(dot + 1);
  part = part.substr(0, part.find('.'));
  auto bytes = base64Decode(part, true);
  // The first decoding mode may refuse the part, so the other mode is tried before giving up.
  if (!bytes) bytes = base64Decode(part, false);
  if (!bytes) return Error{"illegal base64 data in token payload"};
  auto payload = parseJSON(*bytes);
  if (!payload) return payload.error();
  if (!payload.value().is_object()) return Error{"token payload is not a JSON object"};
  return payload;
}

// Returns the trimmed subject, or an empty string when the token can't be decoded or has none;
// callers treat empty as not signed in. A leading "Bearer " (7 characters, exact case) is dropped
// first.
std::string jwtSubject(std::string_view token) {
  std::string_view t = trimSpace(token);
  if (t.substr(0, 7) == "Bearer ") t = trimSpace(t.substr(7));
  auto payload = decodeJWTPayload(t);
  if (!payload) return {};
  return std::string(trimSpace(str(payload.value(), "sub")));
}

// One allowed role is enough, whatever others are listed; an empty list is refused.
bool hasAllowedRole(const std::vector<std::string>& roles) {
  for (const auto& r : roles) {
    const std::string role = toLowerASCII(trimSpace(r));
    if (role == "attorney" || role == "support") return true;
  }
  return false;
}

// Ignores hyphens, letter case and outer white space, so "AB-12" equals "ab12". Two empty ids
// don't match, so a missing id is never taken for the same user.
bool sameUUID(std::string_view a, std::string_view b) {
  auto norm = [](std::string_view s) {
    std::string out;
    for (char c : trimSpace(s))
      if (c != '-') out += c;
    return toLowerASCII(out);
  };
  const std::string na = norm(a);
  return !na.empty() && na == norm(b);
}

Result<Json> App::jwtPayload() const { return decodeJWTPayload(session().jwt); }

Result<std::string> App::authUserID() const {
  auto payload = jwtPayload();
  if (!payload) return payload.error();
  const std::string sub = str(payload.value(), "sub");
  if (sub.empty()) return Error{"no subject in token"};
  return sub;
}

// A token that can't be decoded gives no roles, the same as one without the claim.
std::vector<std::string> App::authRoles() const {
  auto payload = jwtPayload();
  return payload ? stringList(payload.value(), "roles") : std::vector<std::string>{};
}

void App::emitTokens() {
  // One snapshot supplies both tokens, so the event can't pair tokens from two separate reads.
  const SessionFields s = session();
  // The replace handler substitutes invalid UTF-8; with the default handler dump() would throw on
  // it.
  emitEvent("session:tokens", Json{{"accessToken", s.jwt}, {"refreshToken", s.refreshTok}}.dump(
                                  -1, ' ', false, Json::error_handler_t::replace));
}

Result<LoginResult> App::LoginAttorney(const std::string& email, const std::string& password) {
  const std::string trimmedEmail(trimSpace(email));
  // White space alone counts as no password, but a real one is sent exactly as typed, since outer
  // spaces may belong to it. The email is sent trimmed.
  if (trimmedEmail.empty() || trimSpace(password).empty())
    return Error{"Enter your email and password."};
  if (ensureGatewayURL().empty()) return Error{"gateway url not set"};
  static constexpr std::string_view kWhat = "your sign-in";
  const Json vars = {{"input", {{"email", trimmedEmail}, {"password", password}}}};
  auto data = publicGQL(kWhat, ops::kSignIn, &vars);
  if (!data) return data.error();
  auto login = decodeRecord<IssuedTokens>(data.value(), kWhat, false, true, [](auto& r) {
    return readIssuedTokens(r.object("login"));
  });
  if (!login) return login.error();
  const IssuedTokens& t = login.value();
  log::logf("LoginAttorney result: data.Login.UserID=%s current a.attorneyID=%s", t.userID.c_str(),
            session().attorneyID.c_str());
  // Both ways of signing in end in establishSession, so the role check and the session change are
  // made in one place.
  return establishSession(t.accessToken, t.refreshToken, t.userID, t.otherSessionsRevoked, t.roles);
}

Result<void> App::RequestLoginOtp(const std::string& email) {
  const std::string trimmed(trimSpace(email));
  if (trimmed.empty()) return Error{"Enter your email address."};
  const Json vars = {{"email", trimmed}};
  auto r = publicGQL("your reset code", ops::kRequestCode, &vars, false);
  if (!r) return r.error();
  return {};
}

Result<LoginResult> App::VerifyLoginOtp(const std::string& email, const std::string& code) {
  // The code is trimmed as well as the email, so a pasted code with a trailing space still works.
  const std::string e(trimSpace(email)), c(trimSpace(code));
  if (e.empty() || c.empty()) return Error{"Enter your email and the code we sent you."};
  static constexpr std::string_view kWhat = "your code";
  const Json vars = {{"email", e}, {"code", c}};
  auto data = publicGQL(kWhat, ops::kVerifyCode, &vars);
  if (!data) return data.error();
  auto v = decodeRecord<IssuedTokens>(data.value(), kWhat, false, true, [](auto& r) {
    return readIssuedTokens(r.object("verifyLoginOtp"));
  });
  if (!v) return v.error();
  const IssuedTokens& t = v.value();
  return establishSession(t.accessToken, t.refreshToken, t.userID, t.otherSessionsRevoked, t.roles);
}

// Turns issued tokens into the current session in two locked steps, with the attorney lookup
// between them. The first step stores the tokens and takes a new epoch; the second stores the
// attorney only if that epoch is still current. The page and the chat are told last, once the
// attorney is in place.
Result<LoginResult> App::establishSession(const std::string& accessToken,
                                          const std::string& refreshToken,
                                          const std::string& userID, bool otherSessionsRevoked,
                                          const std::vector<std::string>& roles) {
  // These checks come before any change, so a refused sign-in leaves the earlier session as it
  // was.
  if (accessToken.empty() || refreshToken.empty()) return Error{"login did not return tokens"};
  if (!hasAllowedRole(roles)) return Error{kNotAuthorized};
  // Without a user id there is no partner record to find: the previous attorney id must not
  // carry over to this login.
  if (trimSpace(userID).empty()) return Error{"login did not return a user"};

  // The token's subject is preferred to the answer's user id because the old session's user is
  // also read from its token, so like is compared with like.
  const std::string newUser = [&] {
    std::string sub = jwtSubject(accessToken);
    return sub.empty() ? std::string(trimSpace(userID)) : sub;
  }();
  bool userChanged = false;
  std::uint64_t epoch = 0;
  {
    std::lock_guard lock(sessionMu_);
    // Must be read before the token is overwritten below. With no earlier token there is no old
    // user, and userChanged stays false.
    const std::string oldUser = jwtSubject(session_.jwt);
    userChanged = !oldUser.empty() && !sameUUID(oldUser, newUser);
    if (userChanged) {
      session_.orgID.clear();
      session_.orgName.clear();
    }
    session_.jwt = accessToken;
    session_.refreshTok = refreshToken;
    // The epoch numbers the sessions. Work started under an earlier number compares it later and
    // drops its result, so an old renewal can't overwrite these tokens.
    epoch = ++session_.epoch;
  }
  publishAuditSession();
  // Nothing the previous user loaded may be served to this one.
  if (userChanged) cache_.invalidate("");

  // The user id stands in unless the lookup finds an attorney. A failed lookup leaves the profile
  // Unknown, while an answer without a record makes it None, which GetCallsStatus treats as a
  // reason to refuse calls.
  std::string attorney = userID;
  AttorneyProfile profile = AttorneyProfile::Unknown;
  // Runs with sessionMu_ released, so the request doesn't hold up others that need the session.
  auto partner = lookupPartnerAttorneyID(userID);
  if (!partner) {
    log::logf("resolvePartnerAttorneyID: %s (falling back to user id)",
              errorAndCause(partner.error()).c_str());
  } else if (!partner.value().empty()) {
    attorney = partner.value();
    profile = AttorneyProfile::Linked;
  } else {
    profile = AttorneyProfile::None;
  }
  {
    std::lock_guard lock(sessionMu_);
    // A sign-out or another sign-in while the partner record was looked up wins.
    if (session_.epoch != epoch) return Error{"the session changed while signing in"};
    if (!attorney.empty()) session_.attorneyID = attorney;
    noteAttorneyProfile(profile);
  }
  emitTokens();
  giveChatIdentity(accessToken, userID, epoch);
  LoginResult result{accessToken, refreshToken, session().attorneyID, roles, otherSessionsRevoked};
  return result;
}

// Success with an empty string means that the user has no attorney record, and an Error means that
// it couldn't be found out. Callers must keep the two apart, because only the first may set the
// profile to None.
Result<std::string> App::lookupPartnerAttorneyID(const std::string& userID) {
  const std::string uid(trimSpace(userID));
  if (uid.empty()) return std::string();
  const Json vars = {{"uid", uid}};
  auto data = gql(ops::kPartnerAttorney, &vars);
  if (!data) return data.error();
  auto id = decodeRecord<std::string>(data.value(), "", true, false, [](auto& r) {
    return r.object("partnerAttorneyByUser").str("id");
  });
  if (!id) return id.error();
  return std::string(trimSpace(id.value()));
}

Result<void> App::ResetPassword(const std::string& newPassword) {
  // The length is taken after trimming, so seven letters padded with spaces are refused, but the
  // password goes out untrimmed.
  if (trimSpace(newPassword).size() < kMinPasswordBytes)
    return Error{"Your password must be at least 8 characters."};
  const Json vars = {{"p", newPassword}};
  auto r = gql(ops::kResetPassword, &vars, false);
  if (!r) return r.error();
  return {};
}

Result<CreatePasswordResult> App::CreatePassword(const std::string& newPassword) {
  if (trimSpace(newPassword).size() < kMinPasswordBytes)
    return Error{"Your password must be at least 8 characters."};
  const Json vars = {{"p", newPassword}};
  auto r = gqlAs("your new password", ops::kCreatePassword, &vars, false);
  if (r) return CreatePasswordResult{false};
  // This error is turned into a successful result with the flag set, so the page can tell an
  // existing password from a failed request.
  if (gqlErrorCode(r.error()) == "PASSWORD_ALREADY_SET") return CreatePasswordResult{true};
  return r.error();
}

Result<bool> App::HasPassword() {
  const std::string subject = jwtSubject(session().jwt);
  // Without a subject there is no id to ask about, so no request is sent.
  if (subject.empty())
    return newUserError(ErrorKind::Auth, "your account", true, "HasPassword: no session token");
  const Json vars = {{"id", subject}};
  auto data = gqlAs("your account", ops::kHasPassword, &vars);
  if (!data) return data.error();
  struct User {
    std::string id;
    bool present = false;
    bool hasPassword = false;
  };
  auto user = decodeRecord<User>(data.value(), "your account", true, false, [](auto& r) {
    const RecordReader u = r.object("user");
    return User{u.str("id"), u.present(), u.boolean("hasPassword")};
  });
  if (!user) return user.error();
  // A missing user would read as hasPassword false. The flag is therefore trusted only when the
  // record is present and its id matches the subject.
  if (user.value().present && sameUUID(user.value().id, subject)) return user.value().hasPassword;
  return newUserError(ErrorKind::Unknown, "your account", true,
                      "HasPassword: the answer was not about the signed-in user");
}

// Replaces the pair of tokens and leaves the attorney id and gateway URL alone. No session:tokens
// event is sent from here.
void App::SetTokens(const std::string& accessToken, const std::string& refreshToken) {
  const std::string jwt(trimSpace(accessToken));
  std::uint64_t epoch = 0;
  {
    std::lock_guard lock(sessionMu_);
    // Compared before the token is overwritten. Setting the same token again keeps the epoch, so
    // work in progress for that session stays valid; another token makes it stale.
    if (jwt != session_.jwt) ++session_.epoch;
    session_.jwt = jwt;
    session_.refreshTok = std::string(trimSpace(refreshToken));
    epoch = session_.epoch;
  }
  publishAuditSession();
  giveChatIdentity(jwt, "", epoch);
}

// The token's subject wins; the fallback is used only when the token gives none. The epoch passed
// on is the one that the caller saw when it stored or renewed the token.
void App::giveChatIdentity(const std::string& accessToken, const std::string& fallbackUser,
                           std::uint64_t epoch) {
  std::string subject = jwtSubject(accessToken);
  if (subject.empty()) subject = std::string(trimSpace(fallbackUser));
  areas_->chat.setIdentity(subject, epoch);
}

// Finds the attorney for the token already held. Unlike establishSession it returns a failed
// lookup as an error and stores nothing; the user's own id is used only when the answer shows no
// attorney record.
Result<std::string> App::SessionAttorneyID() {
  const SessionFields start = session();
  const std::string subject = jwtSubject(start.jwt);
  if (subject.empty()) return Error{"not signed in"};
  if (!tokenRolesAllowed(start.jwt)) return Error{kNotAuthorized};
  auto partner = lookupPartnerAttorneyID(subject);
  if (!partner) return partner.error();
  const std::string attorney = partner.value().empty() ? subject : partner.value();
  std::lock_guard lock(sessionMu_);
  // The lookup ran without the lock, so its answer may belong to a session that has since been
  // replaced.
  if (session_.epoch != start.epoch)
    return Error{"the session changed before its attorney was found"};
  noteAttorneyProfile(partner.value().empty() ? AttorneyProfile::None : AttorneyProfile::Linked);
  session_.attorneyID = attorney;
  return attorney;
}

Result<void> App::SetSession(const std::string& accessToken, const std::string& attorneyID,
                             const std::string& gatewayURL) {
  if (accessToken.empty() || gatewayURL.empty()) return Error{"missing jwt or gqlURL"};
  // The three checks run before the lock is taken, so a refused call changes nothing in the
  // session.
  if (!tokenRolesAllowed(accessToken)) return Error{kNotAuthorized};
  if (auto problem = config::gatewayURLProblem(trimSpace(gatewayURL))) return Error{*problem};
  std::uint64_t epoch = 0;
  {
    std::lock_guard lock(sessionMu_);
    const std::string attorney(trimSpace(attorneyID));
    // A blank attorney id keeps the one already stored.
    if (!attorney.empty()) session_.attorneyID = attorney;
    // As in SetTokens, only a different token starts a new epoch.
    if (accessToken != session_.jwt) ++session_.epoch;
    session_.jwt = accessToken;
    session_.gqlURL = gatewayURL;
    epoch = session_.epoch;
  }
  publishAuditSession();
  giveChatIdentity(accessToken, "", epoch);
  return {};
}

// Goes through renewOnce, so it joins a renewal that is already running. The token is read again
// afterwards because another caller may have renewed it.
Result<std::string> App::RefreshAccessToken() {
  const SessionFields start = session();
  if (start.refreshTok.empty()) return Error{"missing refresh token"};
  bool refused = false;
  auto r = renewOnce(start.jwt, start.epoch, refused);
  if (!r) return r.error();
  return session().jwt;
}

// Lets one caller at a time renew while the others wait and share its outcome. If three calls fail
// with the same token, one sends the renewal and two take its result. renewMu_ guards renewing_,
// renewRound_ and the last outcome; usedToken and epoch say which session and token the caller
// started with.
Result<void> App::renewOnce(const std::string& usedToken, std::uint64_t epoch, bool& refused) {
  refused = false;
  std::unique_lock lock(renewMu_);
  {
    const SessionFields now = session();
    if (now.epoch != epoch) return Error{"the session ended before it was renewed"};
    // Another renewal of this same session already replaced the token: use the new one.
    if (now.jwt != usedToken) return {};
  }
  if (renewing_) {
    const std::uint64_t round = renewRound_;
    // Waits for the round number to change, not for renewing_ to clear: a waiter from round 4 may
    // wake when the next renewal has already set the flag again, and it must still return.
    renewCv_.wait(lock, [&] { return renewRound_ != round; });
    refused = lastRenewRefused_;
    if (lastRenewFailure_) return *lastRenewFailure_;
    // The renewal may have succeeded and the session ended before this waiter woke.
    if (session().epoch != epoch) return Error{"the session ended before it was renewed"};
    return {};
  }
  // Set while the lock is held, so later callers find it and wait. The lock is then released for
  // the request, or they couldn't reach the wait.
  renewing_ = true;
  lock.unlock();

  bool wasRefused = false;
  std::string renewedUser;
  std::optional<Error> failure = renewTokens(epoch, wasRefused, renewedUser);
  // The new token is announced before the round is closed, so waiting callers resume only after
  // that.
  if (!failure) {
    publishAuditSession();
    emitTokens();
    giveChatIdentity(session().jwt, renewedUser, epoch);
  }

  // Each path from setting renewing_ must come through here. A return added in between would leave
  // the flag set, and later callers would wait for a round that never ends.
  lock.lock();
  renewing_ = false;
  ++renewRound_;
  lastRenewFailure_ = failure;
  lastRenewRefused_ = wasRefused;
  renewCv_.notify_all();
  refused = wasRefused;
  if (failure) return *failure;
  return {};
}

// Returns nothing on success. It must be called with sessionMu_ free, because it takes that lock
// itself to store the answer.
std::optional<Error> App::renewTokens(std::uint64_t epoch, bool& refused, std::string& userID) {
  const SessionFields start = session();
  if (start.epoch != epoch) return Error{"the session ended before it was renewed"};
  if (start.refreshTok.empty()) return Error{"missing refresh token"};
  auto data = sendRenewal(start.refreshTok, refused);
  if (!data) return data.error();
  auto issued = decodeRecord<IssuedTokens>(
      data.value(), "renewing your session", false, true,
      [](auto& r) { return readIssuedTokens(r.object("refreshToken")); });
  if (!issued) return issued.error();
  const IssuedTokens& t = issued.value();
  if (t.accessToken.empty()) return Error{"refresh did not return access token"};
  std::lock_guard sessionLock(sessionMu_);
  // A session that ended (or was replaced) while we waited keeps nothing of this answer.
  if (session_.epoch != start.epoch) return Error{"the session ended before it was renewed"};
  // The epoch is not raised, because a renewal continues the same session and other work under it
  // stays valid.
  session_.jwt = t.accessToken;
  // An answer without a new refresh token keeps the current one; clearing it would make the next
  // renewal impossible.
  if (!t.refreshToken.empty()) session_.refreshTok = t.refreshToken;
  // Fills only an empty attorney id, so a partner id found at sign-in isn't replaced by the user
  // id.
  if (session_.attorneyID.empty() && !t.userID.empty()) session_.attorneyID = t.userID;
  userID = t.userID;
  return std::nullopt;
}

Result<SessionStatus> App::MySessionStatus() {
  // Without a token the status is "unknown" and no request is made.
  if (trimSpace(session().jwt).empty()) return SessionStatus{"unknown", ""};
  auto data = gql(ops::kSessionStatus, nullptr);
  if (!data) return data.error();
  return decodeRecord<SessionStatus>(data.value(), "", true, false, [](auto& r) {
    const RecordReader s = r.object("mySessionStatus");
    return SessionStatus{s.str("status"), s.str("reason")};
  });
}

// Signs out in two locked steps around the server call. The first stops renewals and copies what
// the revoke needs, and the second clears the rest unless a new session has begun.
void App::Logout() {
  std::string jwt, url;
  std::uint64_t epoch = 0;
  {
    std::lock_guard lock(sessionMu_);
    // The refresh token goes first: no renewal may start from here on.
    session_.refreshTok.clear();
    // Makes a renewal already under way discard its answer. The access token stays in place for
    // now, and its copy authorizes the revoke.
    epoch = ++session_.epoch;
    jwt = session_.jwt;
    url = session_.gqlURL;
  }
  cache_.invalidate("");
  // The chat goes first: a socket that stalls can hold up nothing here.
  areas_->chat.endSession(epoch);
  areas_->chatHistory.forgetDrop();
  // Runs without the lock because it waits for the network; the copies let it proceed even if a
  // new sign-in replaces the session meanwhile.
  revokeSessionServerSide(jwt, url);
  {
    std::lock_guard lock(sessionMu_);
    // A sign-in that completed while the revoke was under way is kept.
    if (session_.epoch != epoch) return;
    session_.jwt.clear();
    session_.attorneyID.clear();
    session_.orgID.clear();
    session_.orgName.clear();
  }
  publishAuditSession();
  // Clears the cache a second time, for entries stored while the revoke was under way.
  cache_.invalidate("");
  noteAttorneyProfile(AttorneyProfile::Unknown);
}

// Sends the request directly with the token and URL it is given, not those of the current session,
// which may already be another user's. With either one blank it does nothing.
void App::revokeSessionServerSide(const std::string& accessToken, const std::string& gatewayURL) {
  if (trimSpace(accessToken).empty() || trimSpace(gatewayURL).empty()) return;
  HttpRequest req;
  req.method = "POST";
  req.url = gatewayURL;
  req.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + accessToken}};
  req.body = Json{{"query", ops::kLogout}}.dump();
  (void)httpClient_->send(std::move(req));  // whatever comes back is ignored
}

}  // namespace qrv
