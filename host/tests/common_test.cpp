/*
 * Checks the shared text, URL and base64 helpers against fixed input and output tables. The case
 * helpers change only ASCII letters, and trim strips the six ASCII white-space characters from
 * both ends. The URL helpers decode and escape percent sequences and split out scheme, origin and
 * host. Base64 uses padding and strict decoding that rejects spaces, newlines and characters
 * outside the alphabet.
 */
#include <gtest/gtest.h>

#include <optional>

#include "common/base64.h"
#include "common/text.h"
#include "common/url.h"

using namespace korvaz;

TEST(CommonText, CaseAndWhiteSpace) {
  EXPECT_EQ(lower("KoRvAz-1 İ"), "korvaz-1 İ");  // bytes above ASCII stay as they are
  EXPECT_EQ(upper("kde:gnome"), "KDE:GNOME");
  struct {
    const char* in;
    const char* out;
  } trims[] = {{"", ""}, {" \t\r\n\v\f", ""}, {"  0.2.26\n", "0.2.26"}, {"a b", "a b"}, {"\va b\f", "a b"}};
  for (const auto& t : trims) {
    EXPECT_EQ(trim(t.in), t.out) << t.in;
    // isBlank must agree with trim: a string counts as blank exactly when trimming leaves it
    // empty.
    EXPECT_EQ(isBlank(t.in), std::string(t.out).empty()) << t.in;
  }
  EXPECT_TRUE(endsWithNoCase("Korvaz.APP", ".app"));
  EXPECT_TRUE(endsWithNoCase("a.zip", ".ZIP"));
  // "app" is shorter than the suffix ".app", so it cannot end with it.
  EXPECT_FALSE(endsWithNoCase("app", ".app"));
}

TEST(CommonUrl, PercentDecodingAndOrigins) {
  struct {
    const char* in;
    std::optional<std::string> out;
  } decodes[] = {
      {"/a%20b", "/a b"},     {"/%2e%2E/x", "/../x"}, {"/a%2fb", "/a/b"},  {"%E2%9C%93", "\xe2\x9c\x93"},
      {"/%zz", std::nullopt}, {"/%2", std::nullopt},  {"%", std::nullopt}, {"/plain", "/plain"},
  };
  // A malformed escape, such as non-hex digits or a '%' with fewer than two characters after it,
  // makes the whole decode nullopt. Decoded slashes and dots come out literally, e.g. "/%2e%2E/x"
  // becomes "/../x".
  for (const auto& d : decodes) EXPECT_EQ(percentDecode(d.in), d.out) << d.in;
  // Unlike percentDecode, a bad escape here is kept as written instead of failing, and '+' becomes
  // a space.
  EXPECT_EQ(formDecode("a+b%20c%zz"), "a b c%zz");
  EXPECT_EQ(formEscape("a b/é"), "a+b%2F%C3%A9");
  EXPECT_EQ(pathSegmentEscape("1.0 beta/x:y"), "1.0%20beta%2Fx:y");

  EXPECT_EQ(originOf("korvaz://app/index.html?x#y"), "korvaz://app");
  EXPECT_EQ(originOf("http://127.0.0.1:3000"), "http://127.0.0.1:3000");
  EXPECT_EQ(originOf("about:blank"), "");
  EXPECT_EQ(schemeOf("MAILTO:a@b"), "mailto");
  EXPECT_EQ(schemeOf("no-scheme"), "");

  UrlParts p = urlParts("HTTPS://Releases.Example:8443/desktop/latest.json");
  EXPECT_EQ(p.scheme, "https");
  EXPECT_EQ(p.host, "releases.example");
  EXPECT_EQ(urlParts("not a url").scheme, "");
}

TEST(CommonBase64, StandardWithPaddingAndStrictDecoding) {
  struct {
    std::string in, out;
  } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"\xff\xfe\xfd\xfc", "//79/A=="}};
  for (const auto& c : cases) {
    std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(c.in.data()), c.in.size());
    EXPECT_EQ(base64Encode(bytes), c.out) << c.out;
    auto back = base64Decode(c.out);
    ASSERT_TRUE(back) << c.out;
    EXPECT_EQ(std::string(back->begin(), back->end()), c.in);
  }
  // Pieces of whole triples append to one text equal to the whole.
  const std::string text = "abcdefgh";
  std::string pieces;
  // Six bytes are two whole triples, so no padding is emitted and the following two-byte piece
  // continues the same text seamlessly.
  appendBase64(pieces, {reinterpret_cast<const std::uint8_t*>(text.data()), 6});
  appendBase64(pieces, {reinterpret_cast<const std::uint8_t*>(text.data()) + 6, 2});
  EXPECT_EQ(pieces, base64Encode({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}));
  for (const char* bad : {"Z m9v", "Zm9v\n", "Zm9*"}) EXPECT_FALSE(base64Decode(bad)) << bad;
}
