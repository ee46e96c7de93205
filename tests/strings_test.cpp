/*
 * Checks the text and encoding helpers against fixed tables: cutting UTF-8 to a byte limit, and
 * base64url.
 */
#include <gtest/gtest.h>

#include "app/encoding.hpp"
#include "app/strings.hpp"

namespace qrv {
namespace {

TEST(Strings, CutUTF8NeverSplitsACharacter) {
  // Eight bytes: "ab" is 2, é 2, c 1 and € 3. A limit of 3 falls inside é and gives "ab"; 6 and 7
  // fall inside €. The literal is split because \xA9 would otherwise take the following c as
  // another hex digit.
  const std::string s =
      "ab\xC3\xA9"
      "c\xE2\x82\xAC";  // "abéc€"
  const std::pair<std::size_t, std::string> cases[] = {{0, ""},
                                                       {2, "ab"},
                                                       {3, "ab"},
                                                       {4, "ab\xC3\xA9"},
                                                       {6,
                                                        "ab\xC3\xA9"
                                                        "c"},
                                                       {7,
                                                        "ab\xC3\xA9"
                                                        "c"},
                                                       {8, s},
                                                       {100, s}};
  for (const auto& [n, want] : cases) EXPECT_EQ(cutUTF8(s, n), want) << n;
}

TEST(Encoding, Base64urlHasNoPaddingAndUsesTheUrlAlphabet) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"f", "Zg"}, {"fo", "Zm8"}, {"foo", "Zm9v"}, {"\xfb\xff", "-_8"}};
  for (const auto& [in, want] : cases) EXPECT_EQ(base64urlEncode(in), want);
  // Ten groups of three bytes give 40 characters and the last two bytes give 3.
  EXPECT_EQ(base64urlEncode(randomBytes(32).value()).size(), 43u);
}

}  // namespace
}  // namespace qrv
