#include "host/dispatch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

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
  for (const auto& [posted, decoded] : references) EXPECT_EQ(decode_posted_references(std::string(posted)), decoded) << posted;
}

}  // namespace
}  // namespace corvane::host

namespace corvane::host {
namespace {

void write_then_throw(Context& ctx) {
  data::Db& db = ctx.db();
  db.begin();
  db.execute("INSERT INTO [Kept] ([Name]) VALUES ('half-done')");
  ctx.response.write("a page half written");
  throw std::runtime_error("plain <failure>");
}

void write_then_fail_in_the_database(Context& ctx) {
  data::Db& db = ctx.db();
  db.begin();
  db.execute("INSERT INTO [Kept] ([Name]) VALUES ('half-done')");
  db.query("SELECT * FROM [No Such Table]");
}

constexpr WebItem kFailingItems[] = {
    {"Plain", Guard::open, write_then_throw},
    {"Database", Guard::open, write_then_fail_in_the_database},
};

TEST(ErrorTrap, FailuresEndOnTheErrorPageWithTheLeaseAndTransactionReleased) {
  auto folder = std::filesystem::temp_directory_path() / ("corvane-trap-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(folder);
  data::ConnectionSettings settings;
  settings.app_folder = folder;
  settings.database = (folder / "trap.db").string();
  // One connection that waits at most a second: a lease kept by a failed request would
  // make the next one fail.
  settings.timeout_seconds = 1;
  auto database = data::Database::open(settings, 1);
  database->lease()->execute("CREATE TABLE [Kept] ([Name] TEXT)");
  install_web_items(kFailingItems);
  Services services;
  services.database = database.get();

  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Plain", "Error Code: 5<BR>Source: Corvane<BR><BR>Description: plain <failure>"},
      {"Database", "Error Code: 1<BR>Source: SQLite<BR><BR>Description: no such table"},
  };
  for (const auto& [item, text] : cases) {
    SCOPED_TRACE(item);
    Request request;
    request.item = item;
    Session session;
    Response response;
    {
      Context context(request, session, response, services);
      dispatch(context);
    }
    ASSERT_TRUE(response.redirected());
    const std::string expected = URLFor("SysError", text);
    EXPECT_TRUE(response.redirect_url()->starts_with(expected)) << *response.redirect_url();
    EXPECT_EQ(response.body(), "");
    auto db = database->lease();
    EXPECT_EQ(db->query("SELECT [Name] FROM [Kept]").size(), 0u);
  }
  install_web_items({});
  database.reset();
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace corvane::host
