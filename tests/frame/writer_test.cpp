#include "frame/writer.h"

#include <gtest/gtest.h>

#include "frame/page_frame.h"
#include "host/indentation.h"

namespace corvane::frame {
namespace {

TEST(Writer, EscapesValuesAndKeepsTheSystemsMarkup) {
  host::Response response;
  Writer w(response);
  std::string value = "<b>\"Tom & Jerry's\"</b>";
  w.line(0, "<TD>", value, "</TD>", 42);
  w.line(0, Html("<I>trusted</I>"));
  EXPECT_EQ(response.body(),
            "<TD>&lt;b&gt;&quot;Tom &amp; Jerry&#39;s&quot;&lt;/b&gt;</TD>42\r\n<I>trusted</I>\r\n");
}

TEST(Writer, DashboardLinesEndInCarriageReturnAlone) {
  host::Response response;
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
