#include "host/encoding.h"

#include <gtest/gtest.h>

namespace corvane::host {
namespace {

TEST(Encoding, Windows1252RoundTripAndCharacterReferences) {
  EXPECT_EQ(utf8_to_cp1252("Caf\xC3\xA9 \xE2\x82\xAC"), "Caf\xE9 \x80");
  EXPECT_EQ(cp1252_to_utf8("Caf\xE9 \x80"), "Caf\xC3\xA9 \xE2\x82\xAC");
  // A character that Windows-1252 lacks is sent as a numeric reference.
  EXPECT_EQ(utf8_to_cp1252("\xE2\x98\x83"), "&#9731;");
  // Undefined bytes survive a round trip instead of being lost.
  EXPECT_EQ(utf8_to_cp1252(cp1252_to_utf8("\x81\x8D")), "\x81\x8D");
}

TEST(Encoding, UrlTextIsUtf8WhenValidAndWindows1252Otherwise) {
  EXPECT_EQ(decode_url_text("Calls+Today+x%3CBR%3E%20y", true), "Calls Today x<BR> y");
  EXPECT_EQ(decode_url_text("%C3%A9", true), "\xC3\xA9");
  EXPECT_EQ(decode_url_text("%E9", true), "\xC3\xA9");
  EXPECT_EQ(decode_url_text("100%", false), "100%");
  EXPECT_EQ(decode_url_text("%zz", false), "%zz");
}

TEST(Encoding, HtmlEscapeCoversAttributeQuotes) {
  EXPECT_EQ(html_escape("<a href='x'>\"&\"</a>"), "&lt;a href=&#39;x&#39;&gt;&quot;&amp;&quot;&lt;/a&gt;");
}

}  // namespace
}  // namespace corvane::host
