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

// A page of numbered lines whose count the test sets; each handler notes the room its
// response had before it wrote anything.
std::size_t page_lines = 0;
std::size_t room_at_start = 0;

std::string numbered_lines(std::size_t count) {
  std::string page;
  for (std::size_t i = 0; i < count; ++i) page += "<P>line " + std::to_string(i) + "</P>\r\n";
  return page;
}

void write_numbered_page(Context& context) {
  room_at_start = context.response.body().capacity();
  for (std::size_t i = 0; i < page_lines; ++i) {
    context.response.write("<P>line ");
    context.response.write(std::to_string(i));
    context.response.write("</P>\r\n");
  }
}

void numbered_page_or_away(Context& context, std::string_view event) {
  if (event == "Away") {
    context.redirect(URLFor("Elsewhere"));
    return;
  }
  write_numbered_page(context);
}

constexpr WebItem kSizedItems[] = {
    {"Pages", Guard::open, write_numbered_page, numbered_page_or_away, nullptr},
};

// Runs one request of the Pages item (no event: its respond handler) and gives the response.
Response request_pages(std::size_t lines, std::optional<std::string> event = std::nullopt) {
  page_lines = lines;
  Request request;
  request.item = "Pages";
  request.event = std::move(event);
  Session session;
  Response response;
  const Services services;
  Context context(request, session, response, services);
  dispatch(context);
  return response;
}

TEST(PageSizeHint, APageLargerThanTheLastOfItsKindComesOutWhole) {
  install_web_items(kSizedItems);
  EXPECT_EQ(request_pages(3).body(), numbered_lines(3));
  EXPECT_EQ(request_pages(5000).body(), numbered_lines(5000));
  EXPECT_EQ(request_pages(20000).body(), numbered_lines(20000));
  // A smaller page after a larger one is whole too, not padded to the room it was given.
  EXPECT_EQ(request_pages(2).body(), numbered_lines(2));
  EXPECT_EQ(request_pages(0).body(), "");
}

TEST(PageSizeHint, EachHandlerKindStartsWithRoomForItsOwnLastPage) {
  install_web_items(kSizedItems);
  const std::size_t large = request_pages(5000).body().size();
  EXPECT_LT(room_at_start, large);  // the first page of its kind: nothing to go by
  request_pages(5000);
  EXPECT_GE(room_at_start, large);

  // The user event of the same item has not written a page yet: its room is its own.
  request_pages(5000, "List");
  EXPECT_LT(room_at_start, large);
  request_pages(5000, "List");
  EXPECT_GE(room_at_start, large);

  // A redirect writes no page and leaves the size of the last page in place.
  const Response away = request_pages(0, "Away");
  EXPECT_TRUE(away.redirected());
  EXPECT_EQ(away.body(), "");
  request_pages(5000, "List");
  EXPECT_GE(room_at_start, large);
}

}  // namespace
}  // namespace corvane::host
