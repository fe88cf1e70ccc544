// The QuickView pages through real HTTP requests to the corvane binary.
#include <gtest/gtest.h>

#include "host/dispatch.h"
#include "tests/support/test_server.h"

namespace corvane::testing {
namespace {

using host::URLFor;

TEST(QuickViewServed, EntryListAndDateRangeRoundTrip) {
  AppFolder folder;
  // Sessions are kept in the database store, and the cookie below names a session made through the
  // same folder.
  folder.set("Web", "SessionStore", "database");
  TestServer server(folder);

  Browser anonymous(server.port());
  // Without a session cookie the request redirects to Inactive.
  EXPECT_EQ(parse_location(anonymous.get(URLFor("QuickViewResults", "Calls+Today+x")).location).item, "Inactive");

  Browser browser(server.port());
  browser.set_session_cookie(make_session(folder, {{"PersonID", std::string("{0B000000-0000-0000-0000-000000000001}")},
                                                   {"OrganisationID", std::string("{0A000000-0000-0000-0000-000000000001}")}}));
  // The entry page redirects to the results page, and the '+' signs of the event arrive there as
  // spaces.
  const auto entry = browser.get(URLFor("QuickView", "Calls+Today+greaterthan_01-01-1900_00:00:00_0"));
  ASSERT_EQ(entry.status, 302);
  const Target target = parse_location(entry.location);
  EXPECT_EQ(target.item, "QuickViewResults");
  EXPECT_EQ(target.event, "Calls Today greaterthan_01-01-1900_00:00:00_0");

  const auto list = browser.get(URLFor("QuickViewResults", "Calls+Today+greaterthan_01-01-1900_00:00:00_0"));
  EXPECT_EQ(list.status, 200);
  // The database holds no calls, so the Today list shows the period message.
  EXPECT_NE(list.body.find("There are no Calls records for period 'Today'."), std::string::npos);

  // A Mail range posted without btnApply still redirects to the Mail Range list.
  const auto apply = browser.post(URLFor("QuickViewSpecifyDate", "OnSubmit"), {{"QuickViewTypeID", "Mail"},
                                                                              {"DTPickerDate0Value", "39877"},
                                                                              {"DTPickerTime0Value", "0"},
                                                                              {"DTPickerDate1Value", "39878"},
                                                                              {"DTPickerTime1Value", "0.5"}});
  ASSERT_EQ(apply.status, 302);
  EXPECT_EQ(parse_location(apply.location).event, "Mail Range greaterthan_01-01-1900_00:00:00_0");
  const auto page = browser.get(URLFor("QuickViewSpecifyDate", "Mail"));
  EXPECT_NE(page.body.find("ID=\"DTPickerDate1Value\" VALUE=\"39878\""), std::string::npos);
  // The time fraction 0.5 comes back as 12:00:00.
  EXPECT_NE(page.body.find("ID=\"DTPickerTime1\" NAME=\"DTPickerTime1\" VALUE=\"12:00:00\""), std::string::npos);

  // An unknown period in CurrentURL redirects to SysError.
  const auto bad = browser.post(URLFor("QuickViewResults", "OnSubmit"), {{"CurrentURL", "Calls Someday x"}});
  EXPECT_EQ(parse_location(bad.location).item, "SysError");
}

}  // namespace
}  // namespace corvane::testing
