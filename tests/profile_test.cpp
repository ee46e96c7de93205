// The user's own profile, password and photo, and the profile form's lists.
#include <gtest/gtest.h>

#include <atomic>

#include "app/encoding.hpp"
#include "areas/profile_photo.hpp"
#include "support/area_fixture.hpp"

namespace qrv {
namespace {

using namespace test;
using namespace std::literals;

// The explicit length of 16 is needed because the literal holds NUL bytes: without it the string
// would end after the first 8. With "pixels" added the photo is 22 bytes, a size the Base64 cases
// below rely on.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + "pixels";

// Standard Base64 with padding.
std::string base64(std::string_view bytes) {
  // The URL alphabet differs from the standard one in two characters, which are swapped back here
  // before the padding is added. The 22 bytes of kPng give 30 characters and then two "=" signs,
  // 32 in all.
  std::string s = base64urlEncode(bytes);
  for (char& c : s) c = c == '-' ? '+' : c == '_' ? '/' : c;
  while (s.size() % 4) s.push_back('=');
  return s;
}

// The timestamp and the nulls are deliberate input: reading must cut the date to its day and turn
// a null into an empty string.
const json kStoredProfile = {{"id", "prof-1"},
                             {"dateOfBirth", "1990-04-05T00:00:00Z"},
                             {"gender", "female"},
                             {"profileImageURL", "https://cdn.example/me.png"},
                             {"addressLine1", "1 Main St"},
                             {"addressLine2", nullptr},
                             {"city", "Austin"},
                             {"postalCode", "78701"},
                             {"countryID", "c-us"},
                             {"subdivisionID", "s-tx"},
                             {"primaryLanguageTag", "en"},
                             {"secondaryLanguageTag", nullptr},
                             {"notificationsEnabled", true}};

// The starting state is an account with no profile record, so a first save takes the create path.
// Tests that need an existing record answer userProfileByUser with kStoredProfile.
class ProfileTest : public AreaTest {
 protected:
  void SetUp() override {
    AreaTest::SetUp();
    signIn({"attorney", "support"});
    answer("{ user(id: $id)", {{"user",
                                {{"id", kUserID},
                                 {"email", "jane@example.com"},
                                 {"displayName", "Jane Doe"},
                                 {"phoneE164", nullptr}}}});
    answer("userProfileByUser", {{"userProfileByUser", nullptr}});
    answer("updateMyContactInfo", {{"updateMyContactInfo", {{"id", kUserID}}}});
    answer("updateUserProfile", {{"updateUserProfile", {{"id", "prof-1"}}}});
    // Creating stores the record, so that the read afterwards finds it.
    gw.on("createUserProfile", [this](const json& vars, const FakeRequest&) {
      // The stored record is the input exactly as sent plus an id. Answering userProfileByUser
      // again from inside this handler is what turns the earlier null into a record for later
      // reads.
      json stored = vars.at("input");
      stored["id"] = "prof-new";
      answer("userProfileByUser", {{"userProfileByUser", stored}});
      return FakeReply::json(gqlData({{"createUserProfile", {{"id", "prof-new"}}}}));
    });
  }

  // These three members must stay above the storage server, whose handler reads them. Members are
  // built in order and destroyed in reverse, so they exist for as long as the server does.
  std::atomic<bool> dropStorage{false};
  std::atomic<int> storageStatus{200};
  std::string storageBody;  // set before any upload starts
  // The photo storage: a host of its own, as the ticket names it.
  FakeServer storage{[this](const FakeRequest&) {
    // The exchange clears the flag as it reads it, so just one request is dropped and a retry gets
    // the normal reply.
    if (dropStorage.exchange(false)) return FakeReply::drop();
    return FakeReply{storageStatus.load(), storageBody, "text/plain"};
  }};

  // Sets up both gateway steps around an upload: the ticket and the finalise call. The final and
  // public URLs differ, so a test can tell which of them the upload returned.
  void answerTicket(const std::string& url, const std::string& method, const json& headers) {
    answer("requestUserProfileImageUpload", {{"requestUserProfileImageUpload",
                                              {{"uploadUrl", url},
                                               {"method", method},
                                               {"headers", headers},
                                               {"key", "profile-images/k1"},
                                               {"publicUrl", "https://cdn.example/public/k1"}}}});
    answer("finalizeUserProfileImageUpload",
           {{"finalizeUserProfileImageUpload",
             {{"id", "prof-1"}, {"profileImageURL", "https://cdn.example/final/k1"}}}});
  }
  // The query string belongs to the address and must reach the storage unchanged.
  std::string storageURL() const { return storage.url("/upload/k1?sig=abc"); }
  Result<std::string> upload(const std::string& data, const std::string& type = "image/png") {
    return areas().profile.UploadProfileImage("me.png", type, data);
  }
};

TEST_F(ProfileTest, ReadsTheAccountAndTheProfileAsOneRecord) {
  // The record is put together from two requests, one for the account and one for the profile,
  // both asked by the user's id. The roles are in neither answer; they are the ones given to
  // signIn.
  answer("userProfileByUser", {{"userProfileByUser", kStoredProfile}});
  EXPECT_EQ(call("GetMyProfile", "[]").text,
            R"({"userId":")" + kUserID +
                R"(","email":"jane@example.com","displayName":"Jane Doe","phoneE164":"",)"
                R"("roles":["attorney","support"],"hasProfile":true,"profileId":"prof-1",)"
                R"("dateOfBirth":"1990-04-05","gender":"female",)"
                R"("profileImageUrl":"https://cdn.example/me.png","addressLine1":"1 Main St",)"
                R"("addressLine2":"","city":"Austin","postalCode":"78701","countryId":"c-us",)"
                R"("subdivisionId":"s-tx","primaryLanguageTag":"en","secondaryLanguageTag":"",)"
                R"("notificationsEnabled":true})");
  EXPECT_EQ(varsOf("{ user(id: $id)"), (json{{"id", kUserID}}));
  EXPECT_EQ(varsOf("userProfileByUser"), (json{{"id", kUserID}}));
}

TEST_F(ProfileTest, OnlyAMissingRecordReadsAsNoProfile) {
  struct Case {
    const char* name;
    FakeReply reply;
    // True means that the read succeeds, not that a profile exists: in both such cases hasProfile
    // is false.
    bool found;
  };
  // A null record and a NOT_FOUND error both mean that the user has no profile yet. A 502 or an
  // internal error says nothing about that, so it has to fail; reading it as "no profile" would
  // lead a save to create a second record.
  const Case cases[] = {
      {"null record", FakeReply::json(gqlData({{"userProfileByUser", nullptr}})), true},
      {"not found", FakeReply::json(gqlError("Profile not found", "NOT_FOUND")), true},
      {"gateway down", FakeReply::json("", 502), false},
      {"server fault", FakeReply::json(gqlError("sql: database is closed", "INTERNAL")), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gw.on("userProfileByUser",
          [reply = c.reply](const json&, const FakeRequest&) { return reply; });
    auto p = areas().profile.GetMyProfile();
    ASSERT_EQ(p.ok(), c.found);
    if (c.found) {
      EXPECT_FALSE(p.value().hasProfile);
      // The account half is still filled in when the profile half is missing.
      EXPECT_EQ(p.value().displayName, "Jane Doe");
      EXPECT_EQ(p.value().profileId, "");
    } else {
      EXPECT_NE(p.error().text.find("your profile couldn't be loaded"), std::string::npos)
          << p.error().text;
    }
  }
}

TEST_F(ProfileTest, SavingCreatesTheRecordOnceThenUpdatesEveryField) {
  // The form mixes the ways a field can be blank: empty strings, a null postalCode and a
  // secondaryLanguageTag that isn't there at all. All of them read as empty, and the gender is
  // trimmed.
  const std::string form =
      R"([{"displayName":"Jane Q","phoneE164":"","dateOfBirth":"1990-04-05","gender":" female ",)"
      R"("addressLine1":"1 Main St","addressLine2":"","city":"","postalCode":null,)"
      R"("countryId":"c-us","subdivisionId":"s-tx","primaryLanguageTag":"en"}])";
  auto created = call("UpdateMyProfile", form);
  ASSERT_TRUE(created.ok()) << created.text;
  // The name and phone go in a request of their own, and the empty phone is sent too.
  EXPECT_EQ(varsOf("updateMyContactInfo"),
            (json{{"input", {{"displayName", "Jane Q"}, {"phoneE164", ""}}}}));
  // Blank fields are left out when creating, since a new record has nothing to clear. The id of
  // the user is added so that the record belongs to someone.
  EXPECT_EQ(varsOf("createUserProfile"), (json{{"input",
                                                {{"userID", kUserID},
                                                 {"dateOfBirth", "1990-04-05"},
                                                 {"gender", "female"},
                                                 {"addressLine1", "1 Main St"},
                                                 {"countryID", "c-us"},
                                                 {"subdivisionID", "s-tx"},
                                                 {"primaryLanguageTag", "en"}}}}));
  EXPECT_EQ(sent("updateUserProfile"), 0u);
  // The id comes from reading the profile again after the save, which works because the create
  // handler stored the record.
  EXPECT_EQ(json::parse(created.text)["profileId"], "prof-new");

  // The second save finds the record and sends every field, so emptied ones are cleared.
  ASSERT_TRUE(call("UpdateMyProfile", form).ok());
  EXPECT_EQ(sent("createUserProfile"), 1u);
  // The same form now sends addressLine2, city, postalCode and secondaryLanguageTag as empty
  // strings. Leaving them out, as on create, would give the gateway no sign that the user had
  // emptied them. notificationsEnabled was not in the form and is not sent.
  EXPECT_EQ(varsOf("updateUserProfile"), (json{{"id", "prof-new"},
                                               {"input",
                                                {{"dateOfBirth", "1990-04-05"},
                                                 {"gender", "female"},
                                                 {"addressLine1", "1 Main St"},
                                                 {"addressLine2", ""},
                                                 {"city", ""},
                                                 {"postalCode", ""},
                                                 {"countryID", "c-us"},
                                                 {"subdivisionID", "s-tx"},
                                                 {"primaryLanguageTag", "en"},
                                                 {"secondaryLanguageTag", ""}}}}));
}

// Gender is the exception to the rule that an update sends emptied fields: an empty string, spaces
// or a tab leave the member out altogether, even though the stored record has a value.
TEST_F(ProfileTest, ABlankGenderIsNeverSent) {
  answer("userProfileByUser", {{"userProfileByUser", kStoredProfile}});
  for (const char* gender : {"", "   ", "\t"}) {
    SCOPED_TRACE(gender);
    MyProfileUpdate u;
    u.gender = gender;
    ASSERT_TRUE(areas().profile.UpdateMyProfile(u).ok());
    EXPECT_FALSE(varsOf("updateUserProfile")["input"].contains("gender"));
  }
}

TEST_F(ProfileTest, ASaveWhoseReadFailsCreatesNothing) {
  // A passing fault must not look like a user without a profile: that would make a second one.
  gw.on("userProfileByUser", [](const json&, const FakeRequest&) { return FakeReply::drop(); });
  // Only the city is set, so the update has real content to save and the failure comes from the
  // read alone.
  MyProfileUpdate u;
  u.city = "Austin";
  auto saved = areas().profile.UpdateMyProfile(u);
  ASSERT_FALSE(saved.ok());
  EXPECT_TRUE(saved.error().user);
  EXPECT_EQ(sent("updateMyContactInfo"), 1u);  // saved first, and kept
  EXPECT_EQ(sent("createUserProfile"), 0u);
  EXPECT_EQ(sent("updateUserProfile"), 0u);

  // A refused contact update ends the save before anything else is sent.
  gw.on("updateMyContactInfo", [](const json&, const FakeRequest&) {
    return FakeReply::json(gqlError(
        "Enter the phone number in international form, like +15125550100.", "INVALID_INPUT"));
  });
  // The save above has already added to this count, so the check below compares with the count
  // taken here and not with zero.
  const std::size_t reads = sent("userProfileByUser");
  // The gateway's own wording for INVALID_INPUT reaches the user unchanged, because it tells them
  // what to correct.
  EXPECT_EQ(areas().profile.UpdateMyProfile(u).error().text,
            "Enter the phone number in international form, like +15125550100.");
  EXPECT_EQ(sent("userProfileByUser"), reads);
  EXPECT_EQ(sent("createUserProfile"), 0u);
}

TEST_F(ProfileTest, PasswordsAreCheckedForBlanksAndSentUntrimmed) {
  // One blank password is enough to refuse the change. The pairs cover a missing current password,
  // a new one made of spaces, and both blank at once.
  for (const auto& [current, next] : std::vector<std::pair<std::string, std::string>>{
           {"", "new-password-1"}, {"old", "  "}, {" \t", ""}}) {
    EXPECT_EQ(areas().profile.ChangeMyPassword(current, next).error().text,
              "Enter your current password and a new one.");
  }
  EXPECT_EQ(sent("changePassword"), 0u);

  answer("changePassword", {{"changePassword", true}});
  // Spaces can be part of a password, so trimming serves only the blank check and the values are
  // sent as typed. A successful call has no value to return and reads as null.
  EXPECT_EQ(call("ChangeMyPassword", R"([" old pass ", "new pass "])").text, "null");
  EXPECT_EQ(varsOf("changePassword"),
            (json{{"input", {{"currentPassword", " old pass "}, {"newPassword", "new pass "}}}}));

  gw.on("changePassword", [](const json&, const FakeRequest&) {
    return FakeReply::json(
        gqlError("Your current password is not correct.", "INVALID_CURRENT_PASSWORD"));
  });
  EXPECT_EQ(call("ChangeMyPassword", R"(["x", "new-password-1"])").text,
            "Your current password is not correct.");
}

TEST_F(ProfileTest, APhotoGoesToStorageWithoutTheTokenThenIsFinalised) {
  // The extra header stands for what a ticket may demand of the upload; it has to arrive at the
  // storage with the photo.
  answerTicket(storageURL(), "PUT", {{{"name", "x-upload-check"}, {"value", "1"}}});
  const std::string b64 = base64(kPng);
  // The photo may come as a data URL or as bare Base64 with white space around it. Both must
  // decode to the same bytes.
  for (const std::string& data : {"data:image/png;base64," + b64, "  " + b64 + "\n"}) {
    auto url = upload(data);
    ASSERT_TRUE(url.ok()) << url.error().text;
    EXPECT_EQ(url.value(), "https://cdn.example/final/k1");
  }
  // The size is that of the decoded photo, 22, and not of its Base64 text, 32. It is sent as a
  // string.
  EXPECT_EQ(varsOf("requestUserProfileImageUpload"),
            (json{{"f", "me.png"}, {"c", "image/png"}, {"s", std::to_string(kPng.size())}}));
  EXPECT_EQ(varsOf("finalizeUserProfileImageUpload"), (json{{"k", "profile-images/k1"}}));
  const auto puts = storage.requests();
  ASSERT_EQ(puts.size(), 2u);
  for (const FakeRequest& r : puts) {
    EXPECT_EQ(r.method, "PUT");
    EXPECT_EQ(r.path, "/upload/k1?sig=abc");
    EXPECT_EQ(r.body, kPng);
    EXPECT_EQ(r.header("content-type"), "image/png");
    EXPECT_EQ(r.header("x-upload-check"), "1");
    // The storage is a different host from the gateway, so the session's token must not go there.
    // The signed address and the ticket's headers are all it gets.
    EXPECT_EQ(r.headers.count("authorization"), 0u);
  }

  // Without a photo URL from the finalise step, the ticket's public one is the answer.
  answer("finalizeUserProfileImageUpload",
         {{"finalizeUserProfileImageUpload", {{"id", "prof-1"}, {"profileImageURL", nullptr}}}});
  // The type is left empty here as well, so it has to be found from the bytes.
  EXPECT_EQ(call("UploadProfileImage", json::array({"me.png", "", b64}).dump()).text,
            R"("https://cdn.example/public/k1")");
}

TEST_F(ProfileTest, TheTicketsMethodAndContentTypeWin) {
  // The ticket's header is spelt in lower case and still has to replace the photo's own image/png,
  // not be added beside it. The method is likewise taken from the ticket and not assumed to be
  // PUT.
  answerTicket(
      storageURL(), "POST",
      {{{"name", "content-type"}, {"value", "image/x-stored"}}, {{"name", "X-A"}, {"value", "2"}}});
  ASSERT_TRUE(upload(base64(kPng), "image/png").ok());
  ASSERT_EQ(storage.count(), 1u);
  const FakeRequest r = storage.requests()[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.header("content-type"), "image/x-stored");
  EXPECT_EQ(r.header("x-a"), "2");
}

TEST_F(ProfileTest, AnUnreadablePhotoIsRefusedBeforeAnythingIsSent) {
  answerTicket(storageURL(), "PUT", json::array());
  // Cut at the first "=", this leaves 30 characters. The seven full groups of four end at 28, and
  // the error points to the start of the incomplete group.
  const std::string pngB64 = base64(kPng);
  std::string oversized = kPng;
  // One byte over the limit, with the PNG signature still in front, so the size is the only reason
  // to refuse it.
  oversized.resize(kMaxPhotoBytes + 1, 'x');
  // Byte positions count from the start of the Base64 text, after any data URL prefix: in QQ=A the
  // fault is the A at 3, where a second "=" belongs. Without a comma there is no prefix to remove,
  // so data:image/png is read as Base64 and fails at the colon, byte 4. The SVG decodes well but
  // is not one of the four accepted formats, whatever type the caller names.
  const std::pair<std::string, std::string> cases[] = {
      {pngB64.substr(0, pngB64.find('=')),
       "invalid image data: illegal base64 data at input byte 28"},
      {"data:image/png;base64,QQ=A", "invalid image data: illegal base64 data at input byte 3"},
      {"data:image/png", "invalid image data: illegal base64 data at input byte 4"},
      {"data:image/png;base64,", "empty image"},
      {"   ", "empty image"},
      {base64("<svg onload=alert(1)>"), "The photo must be a PNG, JPEG, GIF or WebP image."},
      {base64(oversized), "The photo is larger than 5 MB."},
  };
  for (const auto& [data, error] : cases) {
    SCOPED_TRACE(error);
    EXPECT_EQ(upload(data).error().text, error);
  }
  // Each check comes before the ticket request, so a refused photo leaves no ticket behind at the
  // gateway.
  EXPECT_EQ(sent("requestUserProfileImageUpload"), 0u);
  EXPECT_EQ(storage.count(), 0u);
}

TEST_F(ProfileTest, PhotoBytesAreTakenByWhatTheyAre) {
  EXPECT_EQ(imageTypeOf(kPng), "image/png");
  EXPECT_EQ(imageTypeOf("\xff\xd8\xff\xe0rest"sv), "image/jpeg");
  EXPECT_EQ(imageTypeOf("GIF89a..."sv), "image/gif");
  // RIFF is a container for several formats, so the four letters after the size field decide: WEBP
  // is accepted and WAVE is not. The sv suffix keeps the NUL bytes that a plain literal would end
  // at.
  EXPECT_EQ(imageTypeOf("RIFF\x10\0\0\0WEBPVP8 "sv), "image/webp");
  EXPECT_EQ(imageTypeOf("RIFF\x10\0\0\0WAVEfmt "sv), "");
  EXPECT_EQ(imageTypeOf("GIF90a"sv), "");
  // Input shorter than the signature must give no type, without reading past its end.
  EXPECT_EQ(imageTypeOf("\x89PN"sv), "");
  // The limit itself is allowed.
  const std::string atLimit = kPng + std::string(kMaxPhotoBytes - kPng.size(), '\0');
  EXPECT_TRUE(readPhotoData(base64(atLimit)).ok());
  // Line breaks inside the text are no fault; an empty type from the page takes the bytes' own.
  answerTicket(storageURL(), "", json::array());
  const std::string jpeg = "\xff\xd8\xff\xe0 jfif";
  std::string wrapped = base64(jpeg);
  // The break falls after the first group of four characters, where wrapped Base64 may well have
  // one.
  wrapped.insert(4, "\r\n");
  ASSERT_TRUE(upload(wrapped, "").ok());
  EXPECT_EQ(varsOf("requestUserProfileImageUpload")["c"], "image/jpeg");
  ASSERT_EQ(storage.count(), 1u);
  // The ticket named no method, and PUT is the default.
  EXPECT_EQ(storage.requests()[0].method, "PUT");
  EXPECT_EQ(storage.requests()[0].body, jpeg);
}

TEST_F(ProfileTest, ATicketThatCannotBeFollowedSafelyIsRefused) {
  struct Case {
    std::string url;
    std::string method;
    json headers;
    std::string error;
  };
  // Plain http to a remote host is refused, and so is ftp even on 127.0.0.1. A line break in the
  // method or in a header value would let the ticket add header lines of its own to the request,
  // and a header name can't contain a space.
  const Case cases[] = {
      {"", "PUT", json::array(), "upload ticket missing url"},
      {"http://storage.example/upload/k1", "PUT", json::array(),
       "The photo storage address is not secure, so the photo was not sent."},
      {"ftp://127.0.0.1/k1", "PUT", json::array(),
       "The photo storage address is not secure, so the photo was not sent."},
      {storageURL(), "PUT\r\nX-Evil: 1", json::array(), "upload ticket has an invalid method"},
      {storageURL(),
       "PUT",
       {{{"name", "X-A"}, {"value", "1\r\nX-Evil: 1"}}},
       "upload ticket has an invalid header"},
      {storageURL(),
       "PUT",
       {{{"name", "Bad Name"}, {"value", "1"}}},
       "upload ticket has an invalid header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url + " " + c.method);
    answerTicket(c.url, c.method, c.headers);
    EXPECT_EQ(upload(base64(kPng)).error().text, c.error);
  }
  // The ticket is checked before the storage is contacted, and a refused one must not be
  // finalised, as no photo was stored under its key.
  EXPECT_EQ(storage.count(), 0u);
  EXPECT_EQ(sent("finalizeUserProfileImageUpload"), 0u);
}

TEST_F(ProfileTest, AStorageRefusalIsWordedAndItsBodyKeptShortAndClean) {
  answerTicket(storageURL(), "PUT", json::array());
  storageStatus = 400;
  // The body has a token near its start and is far longer than what may be kept, so one reply
  // tests both the redaction and the cut.
  storageBody = "AccessDenied: signature for token=s3cr3t-value mismatch " + std::string(5000, 'z');
  auto r = upload(base64(kPng));
  ASSERT_FALSE(r.ok());
  // Searching backwards from position 0 matches only at the start, so this is a prefix check; the
  // reference itself differs from run to run.
  EXPECT_EQ(r.error().text.rfind(
                messageFor(ErrorKind::Unknown, "your profile photo", false).text + " (ref QRV-", 0),
            0u)
      << r.error().text;
  ASSERT_TRUE(r.error().user);
  const std::string& raw = r.error().user->raw;
  EXPECT_EQ(raw.rfind("s3 upload failed: 400 AccessDenied: signature for token=[redacted]", 0), 0u)
      << raw;
  EXPECT_EQ(raw.find("s3cr3t"), std::string::npos);
  // The prefix is 22 characters long, so the raw text may have 2070 at most, out of more than 5000
  // received.
  EXPECT_LE(raw.size(), std::string("s3 upload failed: 400 ").size() + 2048);
  // The reference shown to the user leads back to the same redacted text, not to the full reply.
  EXPECT_EQ(app->RawErrorForReference(r.error().user->reference), raw);
  EXPECT_EQ(sent("finalizeUserProfileImageUpload"), 0u);
}

TEST_F(ProfileTest, ADroppedUploadIsSentAgainOnlyWhenThatIsHarmless) {
  // The same bytes put to the same key once more change nothing; a second POST might not.
  for (const auto& [method, succeeds] : {std::pair{"PUT", true}, std::pair{"POST", false}}) {
    SCOPED_TRACE(method);
    const std::size_t before = storage.count();
    answerTicket(storageURL(), method, json::array());
    // This is set in each round because the storage clears it on the first request. PUT then
    // counts two requests, the dropped one and the retry; POST counts one and fails.
    dropStorage = true;
    auto r = upload(base64(kPng));
    EXPECT_EQ(r.ok(), succeeds);
    EXPECT_EQ(storage.count() - before, succeeds ? 2u : 1u);
    if (!succeeds) {
      EXPECT_TRUE(r.error().user);
    }
  }
}

TEST_F(ProfileTest, TheFormsListsComeAsTheGatewayOrdersThem) {
  answer("countries(", {{"countries",
                         {{{"id", "c-us"}, {"name", "United States"}, {"iso2", "US"}},
                          {{"id", "c-ca"}, {"name", "Canada"}, {"iso2", nullptr}}}}});
  EXPECT_EQ(
      call("ListCountriesLite", "[]").text,
      R"([{"id":"c-us","name":"United States","iso2":"US"},{"id":"c-ca","name":"Canada","iso2":""}])");

  // A blank country has no subdivisions, so the answer is an empty list and the gateway isn't
  // asked. A real id is trimmed before it is sent.
  EXPECT_EQ(call("ListSubdivisionsLite", R"(["  "])").text, "[]");
  EXPECT_EQ(sent("subdivisionsByCountry"), 0u);
  answer("subdivisionsByCountry",
         {{"subdivisionsByCountry",
           json::array({{{"id", "s-tx"}, {"name", "Texas"}, {"code", "TX"}}})}});
  EXPECT_EQ(call("ListSubdivisionsLite", R"([" c-us "])").text,
            R"([{"id":"s-tx","name":"Texas","code":"TX"}])");
  EXPECT_EQ(varsOf("subdivisionsByCountry"), (json{{"id", "c-us"}}));

  // The inactive French entry is left out. Spanish stays ahead of English although its sortOrder
  // is 2 against 1, which shows that the list is not sorted again here.
  answer(
      "adminLanguageList",
      {{"adminLanguageList",
        {{{"languageTag", "es"}, {"englishName", "Spanish"}, {"isActive", true}, {"sortOrder", 2}},
         {{"languageTag", "fr"}, {"englishName", "French"}, {"isActive", false}, {"sortOrder", 0}},
         {{"languageTag", "en"},
          {"englishName", "English"},
          {"isActive", true},
          {"sortOrder", 1}}}}});
  EXPECT_EQ(call("ListLanguagesLite", "[]").text,
            R"([{"tag":"es","name":"Spanish"},{"tag":"en","name":"English"}])");
}

TEST_F(ProfileTest, AFormMemberOfTheWrongTypeRefusesTheCall) {
  // A member of the wrong type, a string in place of the form and a null form are all refused. A
  // null member is different: the saving test sends postalCode as null and it counts as empty.
  for (const char* args :
       {R"([{"city": 5}])", R"([{"gender": ["f"]}])", R"(["Austin"])", "[null]"}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(call("UpdateMyProfile", args).status, bind::CallOutcome::Status::BadArguments);
  }
  EXPECT_EQ(call("UploadProfileImage", R"(["me.png", null, "QQ=="])").status,
            bind::CallOutcome::Status::BadArguments);
  // Arguments are converted in full before the method runs, so a bad member can't leave the
  // contact details saved and the profile not.
  EXPECT_EQ(sent("updateMyContactInfo"), 0u);
}

}  // namespace
}  // namespace qrv
