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

TEST(Encoding, ContentDispositionGivesAnAsciiFallbackAndTheUtf8Name) {
  struct Case {
    std::string_view file_name;
    std::string_view fallback;
    std::string_view encoded;
  };
  const Case cases[] = {
      {"Calls.csv", "Calls.csv", "Calls.csv"},
      // Each non-ASCII character is one '_' however many bytes it takes.
      {"Gespr\xC3\xA4" "che M\xC3\xA4rz 2009.csv", "Gespr_che M_rz 2009.csv", "Gespr%C3%A4che%20M%C3%A4rz%202009.csv"},
      {"\xE2\x82\xAC & \xE2\x98\x83 \xF0\x9F\x93\x9E.csv", "_ & _ _.csv",
       "%E2%82%AC%20&%20%E2%98%83%20%F0%9F%93%9E.csv"},
      // Quotes and backslashes would end or escape the quoted fallback.
      {"say \"hi\" C:\\x.csv", "say _hi_ C:_x.csv", "say%20%22hi%22%20C%3A%5Cx.csv"},
      // A line break in a name must never start a header field of its own.
      {"x\r\nSet-Cookie: y.csv", "x__Set-Cookie: y.csv", "x%0D%0ASet-Cookie%3A%20y.csv"},
      {"100%;x'(1).csv", "100%;x'(1).csv", "100%25%3Bx%27%281%29.csv"},
      {"", "download", "download"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file_name);
    const std::string value = content_disposition(c.file_name);
    EXPECT_EQ(value, "attachment; filename=\"" + std::string(c.fallback) + "\"; filename*=UTF-8''" + std::string(c.encoded));
    EXPECT_EQ(value.find_first_of("\r\n"), std::string::npos);
    // The encoded name decodes to the name itself.
    if (!c.file_name.empty()) {
      EXPECT_EQ(percent_decode(c.encoded, false), c.file_name);
    }
  }
}

struct Conversion {
  std::string_view input;
  std::string_view expected;
};

TEST(Encoding, Windows1252ConversionOfEachKindOfCharacter) {
  const Conversion cases[] = {
      {"", ""},
      // Runs of ASCII shorter and longer than the eight bytes tested at a time, and a run
      // that a non-ASCII character interrupts on either side of an eight-byte boundary.
      {"abc", "abc"},
      {"<TD NOWRAP><FONT FACE=\"Arial\">\r\n\t&amp;</FONT></TD>", "<TD NOWRAP><FONT FACE=\"Arial\">\r\n\t&amp;</FONT></TD>"},
      {"abcdefg\xC3\xA9hijklmnop", "abcdefg\xE9hijklmnop"},
      {"abcdefgh\xC3\xA9ijklmnop", "abcdefgh\xE9ijklmnop"},
      {"abcdefghi\xE2\x82\xAC", "abcdefghi\x80"},
      {"\xC3\xA9\xC3\xA9", "\xE9\xE9"},
      // Latin-1 keeps its code; the first and last of the range.
      {"\xC2\xA0", "\xA0"},
      {"\xC3\xBF", "\xFF"},
      // The characters Windows-1252 places at 0x80-0x9F, lowest and highest code points.
      {"\xE2\x82\xAC", "\x80"},       // euro sign
      {"\xC6\x92", "\x83"},            // f with hook, U+0192
      {"\xC5\xB8", "\x9F"},            // Y with diaeresis, U+0178
      {"\xE2\x84\xA2", "\x99"},       // trade mark, U+2122
      {"\xCB\x9C", "\x98"},            // small tilde, U+02DC
      // A control character of 0x80-0x9F travels as its byte when Windows-1252 leaves that
      // byte undefined, and as a reference when the byte stands for another character.
      {"\xC2\x81", "\x81"},
      {"\xC2\x9D", "\x9D"},
      {"\xC2\x80", "&#128;"},
      {"\xC2\x9F", "&#159;"},
      // Characters outside Windows-1252, including one of four bytes.
      {"\xC4\x80", "&#256;"},
      {"\xE2\x98\x83", "&#9731;"},
      {"\xF0\x9F\x98\x80", "&#128512;"},
      {"\xF4\x8F\xBF\xBF", "&#1114111;"},
      {"a\xE2\x98\x83" "b\xE2\x82\xAC" "c", "a&#9731;b\x80" "c"},
      // Malformed UTF-8: each byte that starts no valid sequence becomes '?'.
      {"\x80", "?"},
      {"a\xBF" "b", "a?b"},
      {"\xE2\x82", "??"},               // cut short at the end
      {"\xE2\x82z", "??z"},             // cut short by an ASCII byte
      {"\xC0\xAF", "??"},               // overlong '/'
      {"\xED\xA0\x80", "???"},         // a surrogate
      {"\xF4\x90\x80\x80", "????"},   // beyond U+10FFFF
      {"\xFF", "?"},
  };
  for (const Conversion& c : cases) {
    EXPECT_EQ(utf8_to_cp1252(c.input), c.expected) << testing::PrintToString(c.input);
    std::string out;
    append_cp1252(out, c.input);
    EXPECT_EQ(out, c.expected) << testing::PrintToString(c.input);
  }
}

TEST(Encoding, EveryHighByteSurvivesTheRoundTrip) {
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    const std::string original(1, static_cast<char>(byte));
    EXPECT_EQ(utf8_to_cp1252(cp1252_to_utf8(original)), original) << "byte " << byte;
  }
}

TEST(Encoding, AppendsAfterWhatTheBufferHolds) {
  // The host writes the response header first and the converted page after it.
  std::string out = "HTTP/1.1 200 OK\r\n\r\n";
  append_cp1252(out, "Caf\xC3\xA9 \xE2\x98\x83");
  EXPECT_EQ(out, "HTTP/1.1 200 OK\r\n\r\nCaf\xE9 &#9731;");

  std::string cell = "<TD>";
  append_html_escaped(cell, "Tom & Jerry");
  append_html_escaped(cell, "");
  EXPECT_EQ(cell, "<TD>Tom &amp; Jerry");
}

TEST(Encoding, HtmlEscapeOfEachSpecialCharacterWhereverItStands) {
  const Conversion cases[] = {
      {"", ""},
      {"plain text of more than eight bytes", "plain text of more than eight bytes"},
      {"&", "&amp;"},
      {"<", "&lt;"},
      {">", "&gt;"},
      {"\"", "&quot;"},
      {"'", "&#39;"},
      {"<>&\"'", "&lt;&gt;&amp;&quot;&#39;"},
      {"&x", "&amp;x"},
      {"x&", "x&amp;"},
      {"a < b && c > d", "a &lt; b &amp;&amp; c &gt; d"},
      // Text that is already escaped is escaped again: values are never trusted markup.
      {"&amp;", "&amp;amp;"},
      // Non-ASCII text and control characters pass as they are.
      {"Caf\xC3\xA9 <b>", "Caf\xC3\xA9 &lt;b&gt;"},
      {"\t\r\n", "\t\r\n"},
  };
  for (const Conversion& c : cases) {
    EXPECT_EQ(html_escape(c.input), c.expected) << testing::PrintToString(c.input);
    std::string out = "=";
    append_html_escaped(out, c.input);
    EXPECT_EQ(out, "=" + std::string(c.expected)) << testing::PrintToString(c.input);
  }
}

}  // namespace
}  // namespace corvane::host
