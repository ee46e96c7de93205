/*
 * Seals text with a key kept in a file and checks who can open it again. Boxes made from the same
 * key file can read each other's output, while a box with another key file gets an error. Damaged
 * or foreign text gives that same error, never a partial result.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/secrets.hpp"
#include "support/scoped_env.hpp"

namespace qrv::platform {
namespace {

TEST(SecretBox, SealsAndOpensForTheSameUserOnly) {
  test::TempDir tmp;
  // The folders don't exist yet, so the box has to create them, closed to other users like the key
  // file itself.
  const std::string keyFile = (tmp.path() / "cfg" / "Quorvel Attorney" / "session.key").string();
  SecretBox box(keyFile, false);
  auto sealed = box.protect("eyJ.access.token");
  ASSERT_TRUE(sealed.ok()) << sealed.error().text;
  EXPECT_EQ(sealed.value().find("access"), std::string::npos);
  EXPECT_EQ(box.unprotect(sealed.value()).value(), "eyJ.access.token");
  EXPECT_NE(box.protect("eyJ.access.token").value(), sealed.value());  // fresh nonce each time

  struct stat st {};
  ASSERT_EQ(::stat(keyFile.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(std::filesystem::path(keyFile).parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Another process with the same key file reads it; another user's key does not.
  SecretBox sameUser(keyFile, false);
  EXPECT_EQ(sameUser.unprotect(sealed.value()).value(), "eyJ.access.token");
  SecretBox otherUser((tmp.path() / "other.key").string(), false);
  auto foreign = otherUser.unprotect(sealed.value());
  ASSERT_FALSE(foreign.ok());
  EXPECT_EQ(foreign.error().text, "stored session could not be read");

  std::string damaged = sealed.value();
  // Swapping between A and B makes sure the character really changes.
  damaged[damaged.size() - 3] = damaged[damaged.size() - 3] == 'A' ? 'B' : 'A';
  for (const std::string& bad :
       std::vector<std::string>{damaged, std::string("plain-token"), std::string("qrv1:!!"),
                                std::string("qrv1:"), std::string()})
    EXPECT_EQ(box.unprotect(bad).error().text, "stored session could not be read") << bad;
}

}  // namespace
}  // namespace qrv::platform
