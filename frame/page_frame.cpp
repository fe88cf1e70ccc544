/*
 * Writes the parts every page shares, in the order a page needs them: begin_page opens the head, a
 * timed page adds redirect_timer_script, begin_body closes the head and opens the body, and
 * page_head does both for pages without a script. The banner, navigation bar, intro and
 * information paragraphs follow, and footer closes the page. The depth each line passes to Writer
 * only indents the markup.
 */
#include "frame/page_frame.h"

#include "frame/version.h"
#include "host/dispatch.h"

namespace corvane::frame {

// Leaves HEAD open so that a script can still be written into it before begin_body.
void begin_page(Writer& w) {
  w.line(0, "<HTML>");
  w.line(0, "<HEAD>");
  w.line(1, "<META HTTP-EQUIV=\"Expires\" CONTENT=\"0\">");
  w.line(1, "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; CHARSET=WINDOWS-1252\">");
  w.line(1, "<META NAME=\"GENERATOR\" CONTENT=\"", kApplicationTitle, " ", kVersionText, "\">");
  w.line(1, "<TITLE>Brix Talvik 2009</TITLE>");
}

void begin_body(Writer& w, std::string_view body_tag) {
  w.line(0, "</HEAD>");
  // Wrapped in Html so that the tag's quotes and brackets are written as markup rather than
  // escaped.
  w.line(0, Html(std::string(body_tag)));
}

void page_head(Writer& w) {
  begin_page(w);
  begin_body(w);
}

void redirect_timer_script(Writer& w, int milliseconds, std::string_view item) {
  // The URL goes into a script string: URLFor makes it without a quote or backslash, and
  // escaping it for HTML would change it inside a script.
  const std::string url = host::URLFor(item);
  script_begin(w);
  w.line(1, "var varID;");
  w.line(1, "function subIntervalStart() {");
  // milliseconds is an int and so goes out in decimal: 1000 gives "setInterval(subIntervalEvent,
  // 1000);".
  w.line(2, "varID = window.setInterval(subIntervalEvent, ", milliseconds, ");");
  w.line(1, "}");
  w.line(1, "function subIntervalEvent() {");
  w.line(2, "window.clearInterval(varID);");
  // Html writes the URL as it stands between the script's double quotes.
  w.line(2, "window.location.href = \"", Html(url), "\";");
  w.line(1, "}");
  script_end(w);
}

void script_begin(Writer& w) {
  w.line(1, "<SCRIPT LANGUAGE=\"JavaScript\">");
  w.line(1, "<!--");
}

void script_end(Writer& w) {
  w.line(1, "-->");
  w.line(1, "</SCRIPT>");
}

void banner(Writer& w, std::string_view heading) {
  w.line(0, "<FONT FACE=\"Arial\" SIZE=\"2\">");
  w.line(1, "<TABLE BORDER=\"0\" WIDTH=\"100%\" BGCOLOR=\"#FFFFFF\">");
  w.line(2, "<TR>");
  w.line(3, "<TD ALIGN=\"LEFT\">");
  w.line(4, "<IMG BORDER=\"0\" SRC=\"Resources/IMGS/BrixTalvikLOGOID.PNG\" WIDTH=\"738\" HEIGHT=\"99\">");
  w.line(3, "</TD>");
  w.line(3, "<TD ALIGN=\"LEFT\">");
  w.line(4, "<H1 ALIGN=\"RIGHT\"><FONT FACE=\"Arial\" color=\"blue\">", heading, "</FONT></H1>");
  w.line(3, "</TD>");
  w.line(2, "</TR>");
  w.line(1, "</TABLE>");
}

namespace {

void nav_entries(Writer& w, std::span<const NavEntry> entries) {
  for (const NavEntry& entry : entries) {
    // The label is a string_view, so Writer escapes it as a value when the link is written.
    const Link link(entry.item, entry.event, entry.label);
    // The style only decides whether and where the bold italic tags wrap the arrow and the link.
    switch (entry.style) {
      case NavStyle::plain:
        w.line(1, "<IMG SRC=\"Resources/IMGS/Next.PNG\" ALIGN=\"MIDDLE\">", link, "&nbsp;&nbsp;");
        break;
      case NavStyle::current:
        w.line(1, "<B><I><IMG SRC=\"Resources/IMGS/Next.PNG\" ALIGN=\"MIDDLE\">", link, "</I></B>&nbsp;&nbsp;");
        break;
      case NavStyle::current_inner:
        w.line(1, "<IMG SRC=\"Resources/IMGS/Next.PNG\" ALIGN=\"MIDDLE\"><B><I>", link, "</I></B>&nbsp;&nbsp;");
        break;
    }
  }
}

}  // namespace

void navigation_bar(Writer& w, std::initializer_list<NavEntry> entries) {
  // The initializer list lives until the end of this call, so the span over it stays valid for the
  // whole bar.
  navigation_bar(w, std::span<const NavEntry>(entries.begin(), entries.size()));
}

void navigation_bar(Writer& w, std::span<const NavEntry> entries, std::span<const NavEntry> second_row,
                    std::span<const NavEntry> third_row) {
  w.line(1, "<FONT FACE=\"Arial\" SIZE=\"2\">");
  w.line(1, "<HR>");
  nav_entries(w, entries);
  // An empty row writes nothing, not even its separating rule or blanks.
  if (!second_row.empty()) {
    w.line(1, "<HR>");
    w.line(1, "&nbsp;&nbsp;");
    nav_entries(w, second_row);
  }
  if (!third_row.empty()) {
    w.line(1, "<BR>");
    w.line(1, "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;");
    nav_entries(w, third_row);
  }
  w.line(1, "<HR>");
  // text() leaves the line open, so whatever the page writes next continues it.
  w.text(1, "</FONT>");
}

void intro(Writer& w, std::string_view icon, const Html& sentence, IntroEnd end) {
  w.line(2, "<P ALIGN=\"LEFT\"><FONT FACE=\"Arial\" SIZE=\"2\">");
  // same_line puts the closing tags right after the sentence, on the same line and without
  // indentation; own_line puts them on a line of their own at depth 2.
  if (end == IntroEnd::same_line) {
    w.text(3, "<IMG SRC=\"Resources/IMGS/", icon, "\" ALIGN=\"LEFT\">", sentence);
    w.line(0, "</FONT></P>");
    return;
  }
  w.line(3, "<IMG SRC=\"Resources/IMGS/", icon, "\" ALIGN=\"LEFT\">", sentence);
  w.line(2, "</FONT></P>");
}

void info_message(Writer& w, std::string_view message) {
  w.line(0, "<P><IMG SRC=\"Resources/IMGS/MSG INFORMATION.PNG\" ALIGN=\"LEFT\"><B><I>", message, "</I></B></P>");
}

void info_message(Writer& w, const Html& message) {
  w.line(0, "<P><IMG SRC=\"Resources/IMGS/MSG INFORMATION.PNG\" ALIGN=\"LEFT\"><B><I>", message, "</I></B></P>");
}

void footer(Writer& w) {
  w.line(1, "<P>&nbsp;</P>");
  w.line(1, "<HR>");
  w.line(1, "<P ALIGN=\"LEFT\"><FONT FACE=\"Arial\" SIZE=\"1\">");
  w.line(2, "Brix Corvane ", kVersionText,
         " is an application in the Brix Talvik 2009 product suite.  Please visit the <A HREF=\"", kMakerWebSite,
         "\" TARGET=\"_blank\">Quillmar</A> website for further information about this product.");
  w.line(1, "</FONT></P>");
  w.blank();
  w.line(0, "</FONT>");
  w.line(0, "</BODY>");
  // Written with text(), so the page ends without a final line end.
  w.text(0, "</HTML>");
}

}  // namespace corvane::frame
