#include "host/dispatch.h"

#include <gtest/gtest.h>

#include "host/encoding.h"

namespace corvane::host {
namespace {

// The event part of a URL made by URLFor, decoded as the host decodes it.
std::string event_of(const std::string& url) {
  auto at = url.find("&WCE=");
  return decode_url_text(std::string_view(url).substr(at + 5), true);
}

TEST(URLFor, EventsSurviveTheRoundTripAndPlusBecomesABlank) {
  EXPECT_EQ(URLFor("Home"), "corvane?WCI=Home");
  EXPECT_EQ(URLFor("Directory", "Users+A"), "corvane?WCI=Directory&WCE=Users+A");
  EXPECT_EQ(event_of(URLFor("Directory", "Users+A")), "Users A");
  const std::string texts[] = {
      "Error Code: 5<BR>Source: x<BR><BR>Description: it's \"bad\" & <b>worse</b> #1 100%",
      "Caf\xC3\xA9 \xE2\x82\xAC",
      "a\tb\r\nc",
  };
  for (const std::string& text : texts) {
    std::string url = URLFor("SysError", text);
    EXPECT_EQ(url.find_first_of(" \"<>'#"), std::string::npos) << url;
    EXPECT_EQ(event_of(url), text);
  }
  // Words appended with '+' to a returned URL arrive as part of the event.
  EXPECT_EQ(event_of(URLFor("QuickViewRecord", "Calls Today") + "+42"), "Calls Today 42");
}

TEST(ErrorText, PartsInTheirOrder) {
  EXPECT_EQ(error_text(19, "SQLite", "no such table", "<BR><BR>Active Connection"),
            "Error Code: 19<BR>Source: SQLite<BR><BR>Description: no such table<BR><BR>Active Connection");
}

TEST(Form, NamesIgnoreCaseAndKeepPostedOrder) {
  Form form = Form::parse("zeta=1&Alpha=a+b%26c&chk=&alpha=second&mid=%E9");
  EXPECT_EQ(form("ALPHA"), "a b&c");
  EXPECT_EQ(form("missing"), "");
  EXPECT_TRUE(form.has("chk"));
  ASSERT_EQ(form.count(), 5u);
  EXPECT_EQ(form.key(0), "zeta");
  EXPECT_EQ(form.key(1), "Alpha");
  EXPECT_EQ(form.key(3), "alpha");
  EXPECT_EQ(form("mid"), "\xC3\xA9");
}

}  // namespace
}  // namespace corvane::host

namespace corvane::host {
namespace {

TEST(Form, PostedFieldsKeepTheirOrderAndReferencesBecomeCharacters) {
  // "Łódź" as a browser posts it from a Windows-1252 page: Ł as a reference, ó as a byte.
  Form form = Form::parse("txtName=%26%23321%3B%F3d%26%23378%3B&B=2&a=1&txtName=again");
  ASSERT_EQ(form.count(), 4u);
  EXPECT_EQ(form.key(1), "B");
  EXPECT_EQ(form.key(2), "a");
  EXPECT_EQ(form("TXTNAME"), "\xC5\x81\xC3\xB3\x64\xC5\xBA");

  const std::pair<std::string_view, std::string_view> references[] = {
      {"&#321;", "\xC5\x81"},
      {"a&#128512;b", "a\xF0\x9F\x98\x80" "b"},
      {"&#321", "&#321"},          // no semicolon
      {"&#;", "&#;"},              // no digits
      {"&#0;", "&#0;"},            // nothing to stand for
      {"&#55296;", "&#55296;"},    // a lone surrogate
      {"&#99999999999;", "&#99999999999;"},
      {"&amp;#321; &&#321;", "&amp;#321; &\xC5\x81"},
  };
  for (const auto& [posted, decoded] : references) EXPECT_EQ(decode_posted_references(posted), decoded) << posted;
}

}  // namespace
}  // namespace corvane::host
