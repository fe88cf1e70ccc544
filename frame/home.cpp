/*
 * Writes the start page and the main menu into the response through Writer and the frame helpers.
 * Welcome_Respond sends a session with a PersonID straight to Home; otherwise it writes a page
 * whose script moves to Logon after one second. Home_Respond reads the ProfileConfiguration text
 * once and lets fnProfileFlag decide whether the Dashboard, Quick View and Report entries appear,
 * while the Archive entries come from a fixed table. Admin_Respond and Preferences_Respond write
 * nothing.
 */
#include "data/codes.h"
#include "frame/global.h"
#include "frame/page_frame.h"
#include "frame/pages.h"
#include "host/dispatch.h"

namespace corvane::frame {
namespace {

using host::URLFor;

// Profile flags that open sections of the menu.
using data::kProfileFlagDashboard;
using data::kProfileFlagReports;

// The label is both the menu text and the event given to URLFor for ArchiveCurrent, so renaming
// one changes the link too.
struct ArchiveEntry {
  std::string_view label;
  std::string_view icon;
};

// Each element becomes one item under Archive, in this order.
inline constexpr ArchiveEntry kArchiveEntries[] = {
    {"Calls", "PHONE MODEM COMPUTER.PNG"}, {"Disk", "DISK DRIVE.PNG"},  {"FAX", "FAX.PNG"},
    {"Mail", "MAIL ENVELOPE.PNG"},         {"Print", "PRINTER.PNG"},    {"Web", "INTERNET BROWSING.PNG"}};

// The icon, URL and label are values, so Writer HTML-escapes them; only the literal tags are
// written as they stand.
void menu_entry(Writer& w, int depth, std::string_view icon, const std::string& url, std::string_view label) {
  w.line(depth, "<LI><IMG SRC=\"Resources/IMGS/", icon, "\" ALIGN=\"MIDDLE\">&nbsp;&nbsp;<A HREF = \"", url, "\">",
         label, "</A></LI>");
}

}  // namespace

void Welcome_Respond(host::Context& ctx) {
  // Redirects before a Writer is made, so nothing of a page is written for a session with a
  // PersonID.
  if (!ctx.session.empty("PersonID")) {
    ctx.redirect(URLFor("Home"));
    return;
  }
  Writer w(ctx);
  begin_page(w);
  // The 1000 ms matches the "1 second" of the sentence below; change the two together.
  redirect_timer_script(w, 1000, "Logon");
  // The timer body tag starts the interval that the script above sets up; with the plain body tag
  // the page would never move on.
  begin_body(w, kTimerBodyTag);
  banner(w, "Welcome");
  w.line(1, "<HR>");
  w.line(2, "<P ALIGN=\"LEFT\"><FONT FACE=\"Arial\" SIZE=\"2\">");
  w.line(3, "<IMG SRC=\"Resources/IMGS/INTERNET BROWSING.PNG\" ALIGN=\"LEFT\">");
  w.line(3, "You will be redirected to the Brix Corvane Logon Page page in 1 second.  If you are not automatically "
            "forwarded, enable VB Scripting in your browser options and ",
         Link("Welcome", {}, "Refresh"), " this page.");
  w.line(2, "</FONT></P>");
  w.line(2, "<BR>");
  w.line(1, "<HR>");
}

void Home_Respond(host::Context& ctx) {
  Writer w(ctx);
  page_head(w);
  banner(w, "Home");
  navigation_bar(w, {{"Logoff", "Logoff"}, {"Home", "Home", {}, NavStyle::current}, {"About", "About"}});
  w.line(1, "<HR>");
  w.line(1, "</FONT>");
  w.line(1, "<P>");
  intro(w, "NETWORK HOME.PNG", Html("Please select the Section you would like to view."), IntroEnd::same_line);
  w.line(1, "<BR>");
  w.line(1, "<TABLE BORDER=0 WIDTH=100%>");
  w.line(2, "<THEAD>");
  w.line(3, "<TR>");
  w.line(4, "<TH WIDTH=40%></TH>");
  w.line(4, "<TH WIDTH=60%></TH>");
  w.line(3, "</TR>");
  w.line(2, "</THEAD>");
  w.line(2, "<TBODY>");
  w.line(3, "<TR>");
  w.line(4, "<TD><FONT FACE=\"Arial\" SIZE=\"2\">");
  w.line(5, "<P>");
  w.line(5, "<UL>");

  const std::string configuration = ctx.session.text("ProfileConfiguration");
  // Both flag checks read the same configuration text, taken once above.
  if (fnProfileFlag(kProfileFlagDashboard, 1, configuration)) {
    menu_entry(w, 6, "LIST SEARCH.PNG", URLFor("Dashboard", "Calls+Today"), "Dashboard");
    w.line(6, "<BR>");
    menu_entry(w, 6, "LIST SEARCH.PNG", URLFor("QuickViewSpecifyDate", "Calls"), "Quick View");
    w.line(6, "<BR>");
  }
  w.line(6, "<BR>");
  w.line(6, "<LI><IMG SRC=\"Resources/IMGS/CABINET.PNG\" ALIGN=\"MIDDLE\">&nbsp;&nbsp;Archive");
  w.line(6, "<UL>");
  for (const ArchiveEntry& entry : kArchiveEntries)
    menu_entry(w, 7, entry.icon, URLFor("ArchiveCurrent", entry.label), entry.label);
  w.line(6, "</UL>");
  w.line(6, "<BR>");
  if (fnProfileFlag(kProfileFlagReports, 1, configuration))
    menu_entry(w, 6, "FOLDER DOCUMENT.PNG", URLFor("Report"), "Report");
  menu_entry(w, 6, "WAB.PNG", URLFor("DirectorySearch", "Contacts"), "Directory");
  menu_entry(w, 6, "PADLOCK.PNG", URLFor("Password"), "Password");
  menu_entry(w, 6, "COMPUTER INFO.PNG", URLFor("About"), "About...");

  w.line(5, "</UL>");
  w.line(5, "</P>");
  w.line(4, "</FONT></TD>");
  w.line(3, "</TR>");
  w.line(2, "</TBODY>");
  w.line(1, "</TABLE>");
  w.line(1, "</P>");
  footer(w);
}

// Nothing links to these two items; they answer with an empty page.
void Admin_Respond(host::Context&) {}
void Preferences_Respond(host::Context&) {}

}  // namespace corvane::frame
