/*
 * Checks how Writer appends to a response body: plain values are HTML-escaped while Html-wrapped
 * text is written as it stands, numbers and database values become their text, line ends with the
 * chosen line end and text adds none. It also checks the navigation bar markup written with
 * indentation on.
 */
#include "frame/writer.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "frame/page_frame.h"
#include "host/indentation.h"

namespace corvane::frame {
namespace {

TEST(Writer, EscapesValuesAndKeepsTheSystemsMarkup) {
  host::Response response;
  Writer w(response);
  std::string value = "<b>\"Tom & Jerry's\"</b>";
  // The literal "<TD>" is written as it stands while the std::string value is escaped, both quote
  // kinds included.
  w.line(0, "<TD>", value, "</TD>", 42);
  w.line(0, Html("<I>trusted</I>"));
  EXPECT_EQ(response.body(),
            "<TD>&lt;b&gt;&quot;Tom &amp; Jerry&#39;s&quot;&lt;/b&gt;</TD>42\r\n<I>trusted</I>\r\n");
}

TEST(Writer, DatabaseValuesAreWrittenAsTheirTextAndEscaped) {
  host::Response response;
  Writer w(response);
  const data::Value values[] = {data::null,
                                std::int64_t{-42},
                                2.5,
                                std::string("<b>O'Neil & Co</b>"),
                                data::DateTime::from_parts(2009, 3, 5, 7, 8, 9)};
  // A null writes nothing between the tags and a DateTime writes as yyyy-mm-dd hh:nn:ss.
  for (const data::Value& value : values) w.line(0, "<TD>", value, "</TD>");
  EXPECT_EQ(response.body(),
            "<TD></TD>\r\n"
            "<TD>-42</TD>\r\n"
            "<TD>2.5</TD>\r\n"
            "<TD>&lt;b&gt;O&#39;Neil &amp; Co&lt;/b&gt;</TD>\r\n"
            "<TD>2009-03-05 07:08:09</TD>\r\n");
}

TEST(Writer, NumbersTheirFullRangeAndMarkupHeldOrViewed) {
  host::Response response;
  Writer w(response);
  constexpr std::string_view kConstant = "<TD NOWRAP>";
  std::string built = "<TR";
  built += " BGCOLOR=\"FFFFF0\">";
  const char* chosen = true ? " DISABLED" : "";
  // Html takes a string_view constant, a built string, a chosen const char* and a temporary; none
  // is escaped.
  w.text(0, Html(kConstant), Html(built), Html(chosen), Html(std::string("<I>")));
  w.line(0, std::int64_t{INT64_MIN}, " ", std::uint64_t{UINT64_MAX}, " ", 0, " ", short{-7});
  EXPECT_EQ(response.body(),
            "<TD NOWRAP><TR BGCOLOR=\"FFFFF0\"> DISABLED<I>"
            "-9223372036854775808 18446744073709551615 0 -7\r\n");
}

TEST(Writer, DashboardLinesEndInCarriageReturnAlone) {
  host::Response response;
  // With LineEnd::cr each line ends in \r alone, and text adds none, so "a" and "b" share a line.
  Writer w(response, LineEnd::cr);
  w.line(0, "<P>");
  w.text(0, "a");
  w.line(0, "b");
  EXPECT_EQ(response.body(), "<P>\rab\r");
}

TEST(PageFrame, NavigationBarWritesBothBoldItalicForms) {
  host::switch_indentation_on();
  host::Response response;
  Writer w(response);
  // A current entry is wrapped whole, image included, in <B><I>, while current_inner wraps only
  // the link; the third field becomes WCE, percent-encoded, with its & escaped.
  navigation_bar(w, {{"Logoff", "Logoff"},
                     {"Home", "Home", {}, NavStyle::current},
                     {"Calls", "QuickView", "Calls Today", NavStyle::current_inner}});
  EXPECT_EQ(response.body(),
            "\t<FONT FACE=\"Arial\" SIZE=\"2\">\r\n"
            "\t<HR>\r\n"
            "\t<IMG SRC=\"Resources/IMGS/Next.PNG\" ALIGN=\"MIDDLE\"><A HREF=corvane?WCI=Logoff>Logoff</A>&nbsp;&nbsp;\r\n"
            "\t<B><I><IMG SRC=\"Resources/IMGS/Next.PNG\" ALIGN=\"MIDDLE\"><A HREF=corvane?WCI=Home>Home</A></I></B>"
            "&nbsp;&nbsp;\r\n"
            "\t<IMG SRC=\"Resources/IMGS/Next.PNG\" ALIGN=\"MIDDLE\"><B><I><A "
            "HREF=corvane?WCI=QuickView&amp;WCE=Calls%20Today>Calls</A></I></B>&nbsp;&nbsp;\r\n"
            "\t<HR>\r\n"
            "\t</FONT>");
}

}  // namespace
}  // namespace corvane::frame
