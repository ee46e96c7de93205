// Going online: the presence check, queue membership and presence as sent.
#include <gtest/gtest.h>

#include "app/errors.hpp"
#include "support/area_fixture.hpp"

namespace qrv {
namespace {

using namespace test;

// This refusal is an expected answer and not a fault, so it carries no reference. The one for a
// missing attorney profile does.
const char* const kSupportText = "This is a support sign-in, so it doesn't take calls.";
const char* const kNoProfileText =
    "Your sign-in isn't linked to an attorney profile yet, so you can't go online to take calls. "
    "Ask an administrator to set up your attorney profile.";

class QueueTest : public AreaTest {
 protected:
  void SetUp() override {
    AreaTest::SetUp();
    // The id in this answer is what a successful presence change returns, which lets a test tell a
    // sent change from one skipped with an empty result.
    gw.on("commsUpsertAttorneyPresence", [](const json&, const FakeRequest&) {
      return FakeReply::json(gqlData({{"commsUpsertAttorneyPresence", {{"id", "pres-1"}}}}));
    });
    answer("commsUpsertAttorneyQueueMember", {{"commsUpsertAttorneyQueueMember", true}});
  }
};

TEST_F(QueueTest, PresenceCheckDecidesBeforeAnythingIsSent) {
  struct Case {
    const char* name;
    json roles;
    std::string partner;
    std::string state;
    std::string error;  // exact message; "" for success
    bool withReference;
    bool sends;
  };
  // An empty state counts as going online. Without a profile, going offline succeeds with an empty
  // id and sends nothing, as there is no presence to end. Roles are compared without case or outer
  // spaces, and a login that is also an attorney gets the profile message, not the support one.
  const Case cases[] = {
      {"linked attorney", {"attorney"}, kAttorneyID, "", "", false, true},
      {"no profile going online", {"attorney"}, "", "", kNoProfileText, true, false},
      {"no profile going offline", {"attorney"}, "", "offline", "", false, false},
      {"support only, in capitals", {" SUPPORT "}, "", "online", kSupportText, false, false},
      {"support and attorney", {"support", "Attorney"}, "", "online", kNoProfileText, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a new session, or the attorney profile settled by the case before would
    // decide this one.
    app->Logout();
    signIn(c.roles, c.partner);
    const std::size_t before = sent("commsUpsertAttorneyPresence");
    auto r = areas().queue.UpsertAttorneyPresence("", c.state);
    EXPECT_EQ(sent("commsUpsertAttorneyPresence") - before, c.sends ? 1u : 0u);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << r.error().text;
      EXPECT_EQ(r.value(), c.sends ? "pres-1" : "");
      continue;
    }
    ASSERT_FALSE(r.ok());
    // Only the start is compared, because a reference may follow the message.
    EXPECT_EQ(r.error().text.substr(0, c.error.size()), c.error);
    EXPECT_EQ(r.error().user != nullptr, c.withReference);
    if (r.error().user) {
      EXPECT_EQ(r.error().user->kind, ErrorKind::Permission);
      EXPECT_NE(r.error().user->raw.find("has no attorney profile"), std::string::npos);
    }
    // The same login may not wait in a queue either.
    auto join = areas().queue.JoinAttorneyQueue("q1", "attorney", 1);
    // Only refused cases get this far, since the successful ones continue above. That is why no
    // queue request may have been sent by the end.
    EXPECT_FALSE(join.ok());
  }
  EXPECT_EQ(sent("commsUpsertAttorneyQueueMember"), 0u);
}

TEST_F(QueueTest, AnUnknownProfileIsLookedUpOnTheFirstChange) {
  // A session restored without sign-in: the profile is not yet known.
  ASSERT_TRUE(
      app->SetSession(makeJWT({{"sub", kUserID}, {"roles", {"attorney"}}}), kUserID, gw.url())
          .ok());
  // While the profile is unknown the page is told that calls are possible; the first presence
  // change finds out.
  EXPECT_TRUE(areas().queue.GetCallsStatus().canTakeCalls);
  gw.on("partnerAttorneyByUser", [](const json& v, const FakeRequest&) {
    EXPECT_EQ(v["uid"], kUserID);
    return FakeReply::json(gqlData({{"partnerAttorneyByUser", {{"id", kAttorneyID}}}}));
  });
  auto r = areas().queue.UpsertAttorneyPresence("pres-0", "online");
  ASSERT_TRUE(r.ok()) << r.error().text;
  // The attorney id comes from the lookup and the presence id from the caller, so the existing
  // record is updated.
  EXPECT_EQ(varsOf("commsUpsertAttorneyPresence")["input"],
            (json{{"attorneyId", kAttorneyID}, {"state", "online"}, {"id", "pres-0"}}));
  EXPECT_EQ(app->attorneyProfile(), AttorneyProfile::Linked);

  // A token without a subject finds no attorney: refused as profile-less.
  app->Logout();
  // The user id is passed separately here and still doesn't help: the attorney is looked up by the
  // token's subject.
  ASSERT_TRUE(app->SetSession(makeJWT({{"roles", {"attorney"}}}), kUserID, gw.url()).ok());
  auto refused = areas().queue.UpsertAttorneyPresence("", "online");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text.substr(0, 40), std::string(kNoProfileText).substr(0, 40));
  // The refusal is remembered, so the status now gives the reason that it couldn't know before the
  // lookup.
  EXPECT_EQ(areas().queue.GetCallsStatus().reason, "no_profile");
}

TEST_F(QueueTest, QueueInputsCarryOnlyWhatWasGiven) {
  signIn();
  // An empty role and a weight of 0 mean "not given" and are left out. The queue id is sent as it
  // stands, with its space and ampersand.
  ASSERT_TRUE(areas().queue.JoinAttorneyQueue("q 1&x", "", 0).value());
  EXPECT_EQ(varsOf("commsUpsertAttorneyQueueMember"),
            (json{{"input", {{"queueId", "q 1&x"}, {"attorneyId", kAttorneyID}}}}));
  ASSERT_TRUE(areas().queue.JoinAttorneyQueue("q1", "attorney", 1).value());
  EXPECT_EQ(
      varsOf("commsUpsertAttorneyQueueMember")["input"],
      (json{{"queueId", "q1"}, {"attorneyId", kAttorneyID}, {"role", "attorney"}, {"weight", 1}}));

  answer("commsRemoveAttorneyQueueMember", {{"commsRemoveAttorneyQueueMember", true}});
  ASSERT_TRUE(areas().queue.LeaveAttorneyQueue("q1").value());
  EXPECT_EQ(varsOf("commsRemoveAttorneyQueueMember"),
            (json{{"queueId", "q1"}, {"attorneyId", kAttorneyID}}));

  // A gateway that answers another shape fails as the gateway's fault.
  answer("commsUpsertAttorneyQueueMember", {{"commsUpsertAttorneyQueueMember", "yes"}});
  auto odd = areas().queue.JoinAttorneyQueue("q1", "attorney", 1);
  ASSERT_FALSE(odd.ok());
  ASSERT_TRUE(odd.error().user);
  EXPECT_EQ(odd.error().user->kind, ErrorKind::Server);
}

TEST_F(QueueTest, PresenceWithoutAnAttorneyIdIsAnAuthFailure) {
  // Linked, but the session lost its attorney id.
  ASSERT_TRUE(app->SetSession(makeJWT({{"sub", ""}, {"roles", {"attorney"}}}), "", gw.url()).ok());
  gw.on("partnerAttorneyByUser", [](const json&, const FakeRequest&) {
    return FakeReply::json(gqlData({{"partnerAttorneyByUser", nullptr}}));
  });
  // Settling the profile by hand as linked with an empty id gives a state that passes the profile
  // check. The missing id must then stop the change before it is sent.
  app->settleAttorney(app->session().epoch, AttorneyProfile::Linked, "");
  auto r = areas().queue.UpsertAttorneyPresence("", "online");
  ASSERT_FALSE(r.ok());
  ASSERT_TRUE(r.error().user);
  EXPECT_EQ(r.error().user->kind, ErrorKind::Auth);
  EXPECT_EQ(r.error().user->raw, "no attorney id in session");
  EXPECT_EQ(sent("commsUpsertAttorneyPresence"), 0u);
}

}  // namespace
}  // namespace qrv
