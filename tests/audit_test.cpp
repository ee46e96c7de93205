// The client-error auditor: one record per reference from the two reports, held repeats, the
// queue's bound, the sending rate, retries, scrubbing, the session rule, and the filing itself
// against an in-process gateway.
#include "areas/audit.hpp"

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <regex>
#include <set>

#include "app/errors.hpp"
#include "support/area_fixture.hpp"

namespace qrv::test {
namespace {

using namespace std::chrono_literals;

const std::string kUserA = "6f1c2a3b-0000-4000-8000-00000000000a";
const std::string kUserB = "6f1c2a3b-0000-4000-8000-00000000000b";

std::string tokenFor(const std::string& user) { return makeJWT({{"sub", user}}); }

UserError backendError(const std::string& ref, const std::string& raw,
                       ErrorKind kind = ErrorKind::Server) {
  UserError e;
  e.kind = kind;
  e.reference = ref;
  e.message = "Something went wrong on our side, so your calls couldn't be loaded.";
  e.raw = raw;
  return e;
}

// An auditor on a clock the test moves, with a sender that records what it was given and
// answers from a script.
class AuditQueue : public ::testing::Test {
 protected:
  AuditQueue() {
    ClientAuditor::Options o;
    o.now = [this] { return now; };
    o.backendKnows = [this](std::string_view ref) {
      return backendRefs.contains(std::string(ref));
    };
    o.log = [this](const std::string& line) { logLines.push_back(line); };
    o.listenToUserErrors = false;
    auditor = std::make_unique<ClientAuditor>(o);
    auditor->setSender([this](const AuditSession& s, const ClientErrorRecord& r, std::stop_token) {
      sends.push_back({s, r});
      return answer ? answer(r) : std::nullopt;
    });
  }
  void signIn(const std::string& user) { auditor->publishSession(tokenFor(user), kGateway); }
  void advance(std::chrono::seconds by) { now += by; }
  // Moves the clock and flushes, as the worker does.
  void flushAt(std::chrono::seconds by) {
    advance(by);
    auditor->flush(now);
  }
  std::vector<std::string> sentRefs() const {
    std::vector<std::string> out;
    for (const auto& s : sends) out.push_back(s.record.reference);
    return out;
  }

  struct Sent {
    AuditSession session;
    ClientErrorRecord record;
  };
  static inline const std::string kGateway = "https://gateway.example.test/query";
  AuditClock::time_point now = AuditClock::time_point{} + 1000h;
  std::set<std::string> backendRefs;
  std::vector<std::string> logLines;
  std::vector<Sent> sends;
  std::function<std::optional<AuditSendFailure>(const ClientErrorRecord&)> answer;
  std::unique_ptr<ClientAuditor> auditor;
};

TEST_F(AuditQueue, TheTwoReportsOfOneFailureAreFiledOnceInEitherOrder) {
  signIn(kUserA);
  // The back end's report, then the front end's within the merge delay: one record, where from
  // the front end and the rest from the back end.
  auditor->auditFailure(backendError("QRV-AAAAAA", "dial tcp: connection refused"), "your calls");
  backendRefs.insert("QRV-AAAAAA");
  auditor->RecordClientError(" QRV-AAAAAA ", "server", "myCalls.load", "your calls", "shown text",
                             "Error: front end's own text");
  // The front end's report first (a failure the back end never saw), then a back-end report
  // under the same reference: still one record, the front end's.
  auditor->RecordClientError("QRV-BBBBBB", "media_denied", "video.panel", "your camera",
                             "Camera blocked (ref QRV-BBBBBB)", "NotAllowedError");
  auditor->auditFailure(backendError("QRV-BBBBBB", "other"), "something else");

  flushAt(1s);
  EXPECT_TRUE(sends.empty()) << "nothing is due before the merge delay has passed";
  flushAt(1s);
  ASSERT_EQ(sentRefs(), (std::vector<std::string>{"QRV-AAAAAA", "QRV-BBBBBB"}));
  const ClientErrorRecord& a = sends[0].record;
  EXPECT_EQ(a.where, "myCalls.load");
  EXPECT_EQ(a.what, "your calls");
  EXPECT_EQ(a.kind, "server");
  EXPECT_EQ(a.cause, "dial tcp: connection refused");
  EXPECT_EQ(a.shown,
            "Something went wrong on our side, so your calls couldn't be loaded. (ref QRV-AAAAAA)");
  const ClientErrorRecord& b = sends[1].record;
  EXPECT_EQ(b.kind, "media_denied");
  EXPECT_EQ(b.what, "your camera");
  EXPECT_EQ(b.cause, "NotAllowedError");

  // Later reports of either reference change nothing.
  auditor->RecordClientError("QRV-AAAAAA", "server", "elsewhere", "", "", "");
  auditor->auditFailure(backendError("QRV-BBBBBB", "again"), "again");
  flushAt(10s);
  EXPECT_EQ(sends.size(), 2u);
}

TEST_F(AuditQueue, FrontEndReportsOfFiledDroppedOrUnknownReferences) {
  signIn(kUserA);
  // A reference the back end made whose record was dropped (here: never reached the auditor).
  backendRefs.insert("QRV-DROPPD");
  auditor->RecordClientError("QRV-DROPPD", "server", "x.y", "", "", "raw");
  auditor->RecordClientError("   ", "server", "x.y", "", "", "raw");
  auditor->RecordClientError("QRV-FRONT1", "unknown", "x.y", "", "", "");
  flushAt(2s);
  ASSERT_EQ(sentRefs(), std::vector<std::string>{"QRV-FRONT1"});
  EXPECT_EQ(sends[0].record.cause, "(no cause recorded)");
  EXPECT_EQ(sends[0].record.kind, "unknown");
}

TEST_F(AuditQueue, TheHundredAndFirstWaitingRecordPushesOutTheOldest) {
  for (int i = 0; i < 101; ++i)
    auditor->auditFailure(
        backendError("QRV-" + std::to_string(100000 + i), "cause " + std::to_string(i)), "w");
  const auto q = auditor->queued();
  ASSERT_EQ(q.size(), 100u);
  EXPECT_EQ(q.front().reference, "QRV-100001");
  EXPECT_EQ(q.back().reference, "QRV-100100");
  // The pushed-out one is gone for good: a late front-end report does not bring it back.
  backendRefs.insert("QRV-100000");
  auditor->RecordClientError("QRV-100000", "server", "x", "", "", "");
  EXPECT_EQ(auditor->queued().size(), 100u);
}

TEST_F(AuditQueue, ARepeatWithinTenMinutesIsHeldUntilTheFrontEndReportsIt) {
  signIn(kUserA);
  auditor->auditFailure(backendError("QRV-FIRST1", "dial tcp: i/o timeout"), "your calls");
  flushAt(2s);
  ASSERT_EQ(sends.size(), 1u);

  advance(5min);
  auditor->auditFailure(backendError("QRV-AGAIN1", "dial tcp: i/o timeout"), "your calls");
  auditor->auditFailure(backendError("QRV-AGAIN2", "dial tcp: i/o timeout"), "your calls");
  // The same failure under another user's session, or another label, is no repeat.
  auditor->auditFailure(backendError("QRV-OTHER1", "dial tcp: i/o timeout"), "your profile");
  EXPECT_EQ(auditor->queued().size(), 1u);
  auto held = auditor->held("QRV-AGAIN1");
  ASSERT_TRUE(held);
  EXPECT_EQ(held->cause, "(repeat of QRV-FIRST1) dial tcp: i/o timeout");

  // Shown to the user: filed, with where; the other repeat never is.
  auditor->RecordClientError("QRV-AGAIN1", "server", "myCalls.load", "your calls", "", "");
  EXPECT_FALSE(auditor->held("QRV-AGAIN1"));
  flushAt(2s);
  ASSERT_EQ(sentRefs(), (std::vector<std::string>{"QRV-FIRST1", "QRV-OTHER1", "QRV-AGAIN1"}));
  EXPECT_EQ(sends[2].record.cause, "(repeat of QRV-FIRST1) dial tcp: i/o timeout");
  EXPECT_EQ(sends[2].record.where, "myCalls.load");

  // Ten minutes after the first filing the same failure is filed normally again.
  advance(10min);
  auditor->auditFailure(backendError("QRV-LATER1", "dial tcp: i/o timeout"), "your calls");
  flushAt(2s);
  ASSERT_EQ(sends.size(), 4u);
  EXPECT_EQ(sends[3].record.cause, "dial tcp: i/o timeout");
}

TEST_F(AuditQueue, AtMostTwentyFilingsInAnySixtySeconds) {
  signIn(kUserA);
  for (int i = 0; i < 25; ++i)
    auditor->RecordClientError("QRV-R" + std::to_string(10000 + i), "unknown", "", "", "",
                               "cause " + std::to_string(i));
  flushAt(2s);
  EXPECT_EQ(sends.size(), 20u);
  flushAt(30s);
  EXPECT_EQ(sends.size(), 20u);
  flushAt(30s);
  EXPECT_EQ(sends.size(), 25u);
  EXPECT_EQ(sends.back().record.reference, "QRV-R10024");
  EXPECT_TRUE(auditor->queued().empty());
}

TEST_F(AuditQueue, TryAgainLaterIsRetriedFourTimesWithGrowingPausesOtherFailuresAreFinal) {
  struct Case {
    const char* name;
    bool tryAgain;
    std::vector<int> sendSeconds;  // after queueing, on a one-second flush grid
  };
  const std::vector<Case> cases = {
      {"gateway down", true, {2, 32, 92, 182, 302}},
      {"refused for good", false, {2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sends.clear();
    logLines.clear();
    signIn(kUserA);
    answer = [&](const ClientErrorRecord&) {
      return AuditSendFailure{
          c.tryAgain, c.tryAgain ? "audit: try again later: http 503" : "Cannot query field \"x\""};
    };
    const std::string ref = std::string("QRV-") + (c.tryAgain ? "RETRY1" : "FINAL1");
    auditor->RecordClientError(ref, "unknown", "", "", "", "cause");
    std::vector<int> at;
    for (int s = 1; s <= 400; ++s) {
      const auto before = sends.size();
      flushAt(1s);
      if (sends.size() > before) at.push_back(s);
    }
    EXPECT_EQ(at, c.sendSeconds);
    ASSERT_EQ(logLines.size(), 1u);
    EXPECT_EQ(logLines[0],
              "[audit] ref=" + ref + " not filed in the audit trail: " +
                  (c.tryAgain ? "audit: try again later: http 503" : "Cannot query field \"x\""));
    EXPECT_TRUE(auditor->queued().empty());
    EXPECT_FALSE(auditor->wasFiled(ref));
  }
}

TEST_F(AuditQueue, EveryFieldIsScrubbedAndClippedBeforeItLeaves) {
  signIn(kUserA);
  const std::string jwt = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.c2lnbmF0dXJlLXZhbHVl";
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"a web token", "token " + jwt + " rejected", "token [jwt] rejected"},
      {"bearer in any case", "sent BEARER abc.def-123 then", "sent Bearer [redacted] then"},
      {"query values", "GET /cb?password=hunter2&code=123456&x=1",
       "GET /cb?password=[redacted]&code=[redacted]&x=1"},
      {"names keep their case", "Access_Token=abc Api_Key=k OTP=1 pin=22",
       "Access_Token=[redacted] Api_Key=[redacted] OTP=[redacted] pin=[redacted]"},
      {"JSON members", R"(body {"newPassword":"s3cret!","ok":1})",
       R"(body {"newPassword":"[redacted]","ok":1})"},
      {"nothing secret", "plain words kept", "plain words kept"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    sends.clear();
    // Every field at once; the reference gets its own secret-free prefix to stay unique.
    const std::string ref = "QRV-S" + std::to_string(i) + " " + c.in;
    auditor->RecordClientError(ref, c.in, c.in, c.in, c.in, c.in);
    flushAt(2s);
    ASSERT_EQ(sends.size(), 1u);
    const ClientErrorRecord& r = sends[0].record;
    const std::string expectRef = clipText("QRV-S" + std::to_string(i) + " " + c.out, 64);
    EXPECT_EQ(r.reference, expectRef);
    EXPECT_EQ(r.kind, clipText(c.out, 64));
    EXPECT_EQ(r.where, c.out);
    EXPECT_EQ(r.what, c.out);
    EXPECT_EQ(r.shown, c.out);
    EXPECT_EQ(r.cause, c.out);
    // The record is found again under the reference as it was stored.
    auditor->RecordClientError(ref, "", "late", "", "", "");
    flushAt(2s);
    EXPECT_EQ(sends.size(), 1u);
  }
}

TEST_F(AuditQueue, LongTextsAreCutWithoutABrokenCharacter) {
  signIn(kUserA);
  // 4095 ASCII bytes and then "é" (two bytes) straddling the 4096-byte limit.
  std::string cause(4095, 'x');
  cause += "\xC3\xA9" + std::string(900, 'y');
  const std::string where = std::string(511, 'w') + "\xE2\x82\xAC";  // "€" across 512
  auditor->RecordClientError("QRV-LONG01", "unknown", where, "", "", cause);
  flushAt(2s);
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(sends[0].record.cause, std::string(4095, 'x'));
  EXPECT_EQ(sends[0].record.where, std::string(511, 'w'));
  EXPECT_EQ(clipText("  short  ", 64), "short");
}

TEST_F(AuditQueue, NothingIsSentWithoutASessionAndRecordsStayWithTheirUser) {
  // Before sign-in: kept, looked at again every 30 seconds.
  auditor->RecordClientError("QRV-EARLY1", "unknown", "", "", "", "boot failure");
  flushAt(2s);
  EXPECT_TRUE(sends.empty());
  // A gateway the configuration would refuse gets nothing either, token or not.
  auditor->publishSession(tokenFor(kUserA), "http://gateway.example.test/query");
  flushAt(30s);
  EXPECT_TRUE(sends.empty());
  ASSERT_EQ(auditor->queued().size(), 1u);

  // Queued under user A, due while user B is signed in: dropped with a log line.
  signIn(kUserA);
  auditor->RecordClientError("QRV-USERA1", "unknown", "", "", "", "A's failure");
  signIn(kUserB);
  flushAt(30s);
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(sends[0].record.reference, "QRV-EARLY1");
  EXPECT_EQ(sends[0].record.cause, "[before sign-in] boot failure");
  EXPECT_EQ(sends[0].session.subject, kUserB);
  EXPECT_EQ(sends[0].session.gqlURL, kGateway);
  ASSERT_EQ(logLines.size(), 1u);
  EXPECT_EQ(logLines[0],
            "[audit] ref=QRV-USERA1 not filed: its session ended before it could be sent");
  EXPECT_TRUE(auditor->queued().empty());

  // Signed out: nothing goes, the record waits.
  auditor->publishSession("", kGateway);
  auditor->RecordClientError("QRV-LATE01", "unknown", "", "", "", "x");
  flushAt(2s);
  EXPECT_EQ(sends.size(), 1u);
  EXPECT_EQ(auditor->queued().size(), 1u);
}

// The filing itself, against the in-process gateway over real HTTP.
class AuditSend : public ::testing::Test {
 protected:
  std::optional<AuditSendFailure> send(const AuditSession& s) {
    ClientErrorRecord r;
    r.reference = "QRV-SEND01";
    r.kind = "server";
    r.what = "your calls";
    r.cause = "boom";
    return sendClientError(http, s, r, AuditClientInfo{"1.2.3", "uat", "linux"});
  }
  AuditSession session() const { return {tokenFor(kUserA), gw.url(), kUserA}; }

  FakeGateway gw;
  HttpClient http;
};

TEST_F(AuditSend, TheMutationCarriesTheRecordAndTheSessionToken) {
  gw.on("recordClientError", [](const json&, const FakeRequest&) {
    return FakeReply::json(gqlData({{"recordClientError", true}}));
  });
  EXPECT_FALSE(send(session()));
  const auto reqs = gw.requestsFor("recordClientError");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].header("authorization"), "Bearer " + tokenFor(kUserA));
  EXPECT_EQ(reqs[0].header("content-type"), "application/json");
  const json body = json::parse(reqs[0].body);
  EXPECT_EQ(body["query"],
            "mutation RecordClientError($input: ClientErrorInput!) {\n  recordClientError(input: "
            "$input)\n}");
  // Empty optional members are left out.
  EXPECT_EQ(body["variables"]["input"], (json{{"app", "tavrin-desktop"},
                                              {"version", "1.2.3"},
                                              {"channel", "uat"},
                                              {"platform", "linux"},
                                              {"reference", "QRV-SEND01"},
                                              {"cause", "boom"},
                                              {"kind", "server"},
                                              {"what", "your calls"}}));
}

TEST_F(AuditSend, AnswersDecideBetweenFiledRetryAndFinal) {
  struct Case {
    const char* name;
    FakeReply reply;
    std::optional<AuditSendFailure> expect;
  };
  const std::vector<Case> cases = {
      {"filed", FakeReply::json(gqlData({{"recordClientError", true}})), std::nullopt},
      {"server failure", FakeReply::json("oops", 502),
       AuditSendFailure{true, "audit: try again later: http 502 Bad Gateway"}},
      {"token refused by status", FakeReply::json("", 401),
       AuditSendFailure{true, "audit: try again later: http 401 Unauthorized"}},
      {"token refused in the answer", FakeReply::json(gqlError("token is expired")),
       AuditSendFailure{true, "audit: try again later: token is expired"}},
      {"refused for good", FakeReply::json(gqlError("Cannot query field \"x\"", "BAD")),
       AuditSendFailure{false, "Cannot query field \"x\""}},
      {"4xx without errors", FakeReply::json(R"({"data":{"recordClientError":true}})", 403),
       AuditSendFailure{false, "http 403 Forbidden"}},
      {"4xx empty object", FakeReply::json("{}", 404), AuditSendFailure{false, "http 404 Status"}},
      {"not GraphQL", FakeReply::json("<html>", 200),
       AuditSendFailure{false, "http 200 OK: undecodable answer"}},
      {"errors not a list", FakeReply::json(R"({"errors":"no"})", 200),
       AuditSendFailure{false, "http 200 OK: undecodable answer"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gw.on("recordClientError", [&](const json&, const FakeRequest&) { return c.reply; });
    const auto got = send(session());
    ASSERT_EQ(got.has_value(), c.expect.has_value());
    if (!got) continue;
    EXPECT_EQ(got->tryAgainLater, c.expect->tryAgainLater);
    EXPECT_EQ(got->text, c.expect->text);
  }
}

TEST_F(AuditSend, NoSessionOrNoGatewayIsTryAgainLaterAndSendsNothing) {
  for (const AuditSession& s : {AuditSession{"", gw.url(), ""}, AuditSession{"t", "", ""}}) {
    const auto got = send(s);
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->tryAgainLater);
    EXPECT_EQ(got->text, "audit: try again later");
  }
  EXPECT_TRUE(gw.server().requests().empty());
  // A gateway that cannot be reached is a reason to try again too.
  AuditSession closed = session();
  closed.gqlURL = "http://127.0.0.1:1/query";
  const auto got = send(closed);
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->tryAgainLater);
  EXPECT_EQ(got->text.rfind("audit: try again later: ", 0), 0u) << got->text;
}

// The whole path in the application: a failure the gateway causes, its reference reported by
// the page, filed by the worker under the session.
class AuditApp : public AreaTest {
 protected:
  std::vector<json> filedInputs() const {
    std::vector<json> out;
    for (const auto& r : gw.requestsFor("recordClientError"))
      out.push_back(json::parse(r.body)["variables"]["input"]);
    return out;
  }
  // The worker runs on the real clock: wait (boundedly) for it.
  template <class Pred>
  bool waitFor(Pred pred, std::chrono::seconds limit = 20s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      if (pred()) return true;
      std::this_thread::sleep_for(50ms);
    }
    return pred();
  }
};

TEST_F(AuditApp, AGatewayFailureIsFiledOnceWithWhereFromThePage) {
  signIn();
  gw.on("recordClientError", [](const json&, const FakeRequest&) {
    return FakeReply::json(gqlData({{"recordClientError", true}}));
  });
  gw.on("adminMediaAssetsByOrganization",
        [](const json&, const FakeRequest&) { return FakeReply::json("{}", 502); });
  answer("organizationID", {{"user", {{"organizationID", "org-1"}}}});
  auto tones = call("GetConsultantPanelTones", "[]");
  ASSERT_FALSE(tones.ok());
  std::smatch m;
  ASSERT_TRUE(std::regex_search(tones.text, m, std::regex(R"(QRV-[A-Z2-7]{6})"))) << tones.text;
  const std::string ref = m.str(0);
  const json args = {ref, "server", "console.tones", "", tones.text, tones.text};
  ASSERT_TRUE(call("RecordClientError", args.dump()).ok());

  ASSERT_TRUE(waitFor([&] { return !filedInputs().empty(); }));
  std::this_thread::sleep_for(300ms);
  const auto inputs = filedInputs();
  ASSERT_EQ(inputs.size(), 1u);
  EXPECT_EQ(inputs[0]["reference"], ref);
  EXPECT_EQ(inputs[0]["where"], "console.tones");
  EXPECT_EQ(inputs[0]["kind"], "server");
  EXPECT_EQ(inputs[0]["shown"], tones.text);
  EXPECT_EQ(inputs[0]["cause"], "http 502 Bad Gateway");
  EXPECT_EQ(gw.requestsFor("recordClientError")[0].header("authorization"),
            "Bearer " + app->session().jwt);
}

TEST_F(AuditApp, RecordsTakeTheUserOfTheSessionHeldWhenTheyAreQueued) {
  auto report = [&](const std::string& ref) {
    ASSERT_TRUE(call("RecordClientError", json{ref, "unknown", "x", "", "", "c"}.dump()).ok());
  };
  auto subjectOf = [&](const std::string& ref) {
    for (const auto& r : areas().audit.queued())
      if (r.reference == ref) return r.subject;
    return std::string("(not queued)");
  };
  report("QRV-BEFORE");
  signIn();
  report("QRV-DURING");
  app->Logout();
  report("QRV-AFTER1");
  EXPECT_EQ(subjectOf("QRV-BEFORE"), "");
  EXPECT_EQ(subjectOf("QRV-DURING"), kUserID);
  EXPECT_EQ(subjectOf("QRV-AFTER1"), "");
}

TEST_F(AuditApp, ShutdownAbandonsAFilingUnderWay) {
  signIn();
  std::promise<void> arrived;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::once_flag once;
  gw.on("recordClientError", [&, released](const json&, const FakeRequest&) {
    std::call_once(once, [&] { arrived.set_value(); });
    released.wait();
    return FakeReply::json(gqlData({{"recordClientError", true}}));
  });
  const json args = {"QRV-SHUT01", "unknown", "x", "", "", "cause"};
  ASSERT_TRUE(call("RecordClientError", args.dump()).ok());
  ASSERT_EQ(arrived.get_future().wait_for(20s), std::future_status::ready);

  // The worker ends while its request is unanswered: the record is neither filed nor counted
  // as a failed attempt, and nothing is sent afterwards.
  app->DetachShell();
  release.set_value();
  const auto q = areas().audit.queued();
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].reference, "QRV-SHUT01");
  EXPECT_EQ(q[0].attempts, 0);
  EXPECT_FALSE(areas().audit.wasFiled("QRV-SHUT01"));
}

}  // namespace
}  // namespace qrv::test
