// The frame pages through real HTTP requests to the corvane binary.
#include <gtest/gtest.h>

#include "host/dispatch.h"
#include "tests/support/test_server.h"

namespace corvane::testing {
namespace {

using host::URLFor;

// Each test gets its own fixture, so each has its own AppFolder, with database-backed sessions set
// up. The TestServer over that folder is started only when server() is first called.
class FramePages : public ::testing::Test {
 protected:
  // The session store is set here so that it is in the folder before any call to server() can
  // start the server on it.
  FramePages() { folder.set("Web", "SessionStore", "database"); }

  // A browser whose session has a signed-on person with this profile configuration.
  Browser signed_on(const std::string& configuration) {
    Browser browser(server().port());
    // The cookie stands for a session holding a fixed person ID and the given profile
    // configuration, which is the string Home reads its section flags from.
    browser.set_session_cookie(make_session(
        folder, {{"PersonID", std::string("{11111111-2222-3333-4444-555555555555}")},
                 {"ProfileConfiguration", configuration}}));
    return browser;
  }

  // The first call starts the server, and later calls return the same one. Settings and files
  // written to the folder before that first call are in place when the server starts.
  TestServer& server() {
    if (!server_) server_ = std::make_unique<TestServer>(folder);
    return *server_;
  }

  AppFolder folder;
  std::unique_ptr<TestServer> server_;
};

TEST_F(FramePages, WelcomeForwardsToLogonAndTurnsIndentationOn) {
  Browser browser(server().port());
  // Before the application start no line is indented.
  auto about = browser.get(URLFor("About"));
  EXPECT_TRUE(about.body.starts_with("<HTML>\r\n<HEAD>\r\n<META HTTP-EQUIV"));

  // The empty target is the start page. Once it has been served, other pages also come back with
  // tab-indented lines, as the final About request shows.
  auto page = browser.get("");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.content_type, "text/html; charset=windows-1252");
  // The start page runs a one-second interval, begun by the BODY onload handler, that sends the
  // browser on to Logon.
  EXPECT_NE(page.body.find("window.setInterval(subIntervalEvent, 1000)"), std::string::npos);
  EXPECT_NE(page.body.find("window.location.href = \"corvane?WCI=Logon\";"), std::string::npos);
  EXPECT_NE(page.body.find("<BODY ONLOAD=\"subIntervalStart()\">"), std::string::npos);
  // The tab before META shows that the start page is itself already indented.
  EXPECT_NE(page.body.find("\t<META HTTP-EQUIV=\"Expires\" CONTENT=\"0\">"), std::string::npos);
  // The start page has no footer and does not close the document.
  EXPECT_EQ(page.body.find("</HTML>"), std::string::npos);

  EXPECT_TRUE(browser.get(URLFor("About")).body.find("\t<META") != std::string::npos);
}

TEST_F(FramePages, SignOnGuardAndWelcomeForASignedOnSession) {
  Browser anonymous(server().port());
  // With no session, Home redirects to Inactive, and following that redirect gives the "Session
  // Timeout" page.
  auto home = anonymous.get(URLFor("Home"));
  EXPECT_EQ(home.status, 302);
  EXPECT_EQ(parse_location(home.location).item, "Inactive");
  EXPECT_NE(anonymous.follow(home).body.find("Session Timeout"), std::string::npos);

  // An empty profile configuration still counts as signed on. Both Welcome and the start page then
  // send the browser to Home.
  Browser browser = signed_on("");
  auto welcome = browser.get(URLFor("Welcome"));
  EXPECT_EQ(welcome.status, 302);
  EXPECT_EQ(parse_location(welcome.location).item, "Home");
  auto start = browser.get("");
  EXPECT_EQ(parse_location(start.location).item, "Home");
}

TEST_F(FramePages, HomeShowsSectionsByProfileFlags) {
  struct Case {
    std::string configuration;
    bool dashboard, report;
  };
  // Each configuration is a run of '1' flags. The last two cases differ only in their 3713th
  // character, which alone turns Dashboard and Quick View on or off. Report shows in each case
  // with at least 1025 ones and not with an empty string.
  const Case cases[] = {
      {"", false, false},
      {std::string(1025, '1'), false, true},
      {std::string(3713, '1'), true, true},
      {std::string(3712, '1') + "0", false, true},
  };
  for (const Case& c : cases) {
    Browser browser = signed_on(c.configuration);
    auto page = browser.get(URLFor("Home"));
    ASSERT_EQ(page.status, 200);
    bool has_dashboard = page.body.find(">Dashboard</A>") != std::string::npos;
    bool has_quick_view = page.body.find(">Quick View</A>") != std::string::npos;
    bool has_report = page.body.find(">Report</A>") != std::string::npos;
    // The configuration length is streamed so that a failure names its case.
    EXPECT_EQ(has_dashboard, c.dashboard) << c.configuration.size();
    // Quick View is expected exactly when Dashboard is.
    EXPECT_EQ(has_quick_view, c.dashboard) << c.configuration.size();
    EXPECT_EQ(has_report, c.report) << c.configuration.size();
    // Each entry is one line, closed on that line.
    EXPECT_TRUE(has_line(page.body, "<LI><IMG SRC=\"Resources/IMGS/WAB.PNG\" ALIGN=\"MIDDLE\">&nbsp;&nbsp;<A HREF = "
                                    "\"corvane?WCI=DirectorySearch&amp;WCE=Contacts\">Directory</A></LI>"));
    EXPECT_TRUE(has_line(page.body, "<LI><IMG SRC=\"Resources/IMGS/MAIL ENVELOPE.PNG\" ALIGN=\"MIDDLE\">&nbsp;&nbsp;<A "
                                    "HREF = \"corvane?WCI=ArchiveCurrent&amp;WCE=Mail\">Mail</A></LI>"));
    // has_line matches a whole line, so a line holding only "</LI>" would mean an entry was closed
    // on a separate line.
    EXPECT_FALSE(has_line(page.body, "</LI>"));
  }
}

TEST_F(FramePages, ErrorTextReachesTheErrorPageUnchangedAndEscaped) {
  Browser browser(server().port());
  const std::string text =
      "Error Code: 5<BR>Source: x<BR><BR>Description: <script>alert('x')</script> & \"quoted\" 100%";
  // The error text travels as the event of the SysError item.
  auto page = browser.get(URLFor("SysError", text));
  ASSERT_EQ(page.status, 200);
  // The text comes back with its BR tags intact and everything else escaped. For example, <
  // becomes &lt;, ' becomes &#39;, & becomes &amp; and " becomes &quot;, while % stays as it is.
  EXPECT_TRUE(has_line(page.body,
                       "Error Code: 5<BR>Source: x<BR><BR>Description: &lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; "
                       "&amp; &quot;quoted&quot; 100%"))
      << page.body;
  EXPECT_EQ(page.body.find("<script>"), std::string::npos);
  // No navigation bar on the error page.
  EXPECT_EQ(page.body.find("Next.PNG"), std::string::npos);
}

TEST_F(FramePages, PlusInAnEventArrivesAsABlank) {
  // The error page shows its event, so it shows what the host decoded.
  Browser browser(server().port());
  // The '+' is decoded to a space, as in form encoding, so the page shows "Users A" on its own
  // line.
  auto page = browser.get("corvane?WCI=SysError&WCE=Users+A");
  EXPECT_TRUE(has_line(page.body, "Users A"));
}

TEST_F(FramePages, InactiveEndsTheSession) {
  Browser browser = signed_on(std::string(3713, '1'));
  // Home succeeds first, so the later redirect is caused by Inactive and not by a session that was
  // never there.
  ASSERT_EQ(browser.get(URLFor("Home")).status, 200);
  auto page = browser.get(URLFor("Inactive"));
  EXPECT_EQ(page.status, 200);
  // Inactive uses a five-second interval, where the start page uses one second.
  EXPECT_NE(page.body.find("window.setInterval(subIntervalEvent, 5000)"), std::string::npos);
  // Max-Age=0 clears the cookie, so the next Home request is treated as anonymous and sent to
  // Inactive.
  EXPECT_NE(page.set_cookie.find("Max-Age=0"), std::string::npos);
  auto home = browser.get(URLFor("Home"));
  EXPECT_EQ(parse_location(home.location).item, "Inactive");
}

TEST_F(FramePages, UnknownItemsAndMissingHandlersGiveAnEmptyResponse) {
  Browser browser = signed_on("");
  // Unknown items, items with no handler, and known items given an event they do not handle all
  // answer 200 with an empty body, with no error page and no 404.
  for (const std::string& target : {URLFor("NoSuchItem"), URLFor("Admin"), URLFor("Preferences"),
                                    URLFor("Home", "SomeEvent"), URLFor("Welcome", "OnSubmit")}) {
    auto page = browser.get(target);
    EXPECT_EQ(page.status, 200) << target;
    EXPECT_EQ(page.body, "") << target;
  }
}

TEST_F(FramePages, AboutAdaptsToTheSessionAndTheAgreementFile) {
  struct Case {
    const char* name;
    std::optional<std::string> eula;
    std::string cell_line;
  };
  // Text with CR LF line ends gets a <BR> for each line end and is HTML-escaped. LF-only text is
  // expected back unchanged in the cell line, and an empty or missing file leaves the cell line
  // empty.
  const Case cases[] = {
      {"CR LF lines", std::string("First line\r\nSecond <line>\r\n"), "First line<BR>Second &lt;line&gt;<BR>"},
      {"LF only", std::string("One\nTwo\n"), "One\nTwo\n"},
      {"empty", std::string(""), ""},
      {"missing", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    // The server starts during the first case and is kept for the rest, so the varying results
    // show that About reads the agreement file on each request.
    if (c.eula) folder.write_file("EULA.TXT", *c.eula);
    else folder.remove_file("EULA.TXT");
    Browser browser(server().port());
    auto page = browser.get(URLFor("About"));
    ASSERT_EQ(page.status, 200) << c.name;
    auto lines = lines_of(page.body);
    // The agreement text sits on the line after the one that opens the Arial font cell and ends
    // with that opening tag.
    auto at = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
      return l.find("<TD><FONT FACE=\"Arial\" SIZE=\"2\">") != std::string::npos && l.ends_with("SIZE=\"2\">");
    });
    ASSERT_NE(at, lines.end()) << c.name;
    std::string cell = *(at + 1);
    // Only the leading indentation tabs are removed. A line made only of tabs is cleared entirely,
    // so the empty and missing cases compare as "".
    cell.erase(0, cell.find_first_not_of('\t') == std::string::npos ? cell.size() : cell.find_first_not_of('\t'));
    EXPECT_EQ(cell, c.cell_line) << c.name;
    EXPECT_NE(page.body.find("7.0 (Build 169)"), std::string::npos);
  }

  // Without a session, About offers Logon and no Logoff. With one, it offers Logoff and Home and
  // no Logon.
  Browser anonymous(server().port());
  auto without = anonymous.get(URLFor("About"));
  EXPECT_NE(without.body.find(">Logon</A>"), std::string::npos);
  EXPECT_EQ(without.body.find(">Logoff</A>"), std::string::npos);
  Browser browser = signed_on("");
  auto with = browser.get(URLFor("About"));
  EXPECT_NE(with.body.find(">Logoff</A>"), std::string::npos);
  EXPECT_NE(with.body.find(">Home</A>"), std::string::npos);
  EXPECT_EQ(with.body.find(">Logon</A>"), std::string::npos);
}

TEST_F(FramePages, StaticImagesAreServedWithTheirType) {
  Browser browser(server().port());
  auto logo = browser.get("Resources/IMGS/BrixTalvikLOGOID.PNG");
  EXPECT_EQ(logo.status, 200);
  EXPECT_EQ(logo.content_type, "image/png");
  // %20 decodes to a space in the file name. The ".." path that leaves Resources gives 404.
  auto icon = browser.get("Resources/IMGS/MSG%20INFORMATION.PNG");
  EXPECT_EQ(icon.status, 200);
  EXPECT_EQ(browser.get("Resources/../corvane.ini").status, 404);
}

}  // namespace
}  // namespace corvane::testing
