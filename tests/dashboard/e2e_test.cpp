// The Dashboard through the real binary: the sign-on guard, the forwarding entry, Apply and
// the page of the applied day.
#include <gtest/gtest.h>

#include "host/dispatch.h"
#include "tests/dashboard/call_fixture.h"
#include "tests/support/test_server.h"

namespace corvane::testing {
namespace {

using dashboard::testing::Call;
using dashboard::testing::kOrganisation;
using dashboard::testing::kPerson;
using host::URLFor;

// Sessions are kept in the database store before the server starts. The one call, described
// "Agency", is on 5 March 2009, so it must be absent from today's page and listed once that day is
// applied.
TEST(DashboardServer, EntryApplyAndThePageOfTheAppliedDay) {
  AppFolder folder;
  folder.set("Web", "SessionStore", "database");
  Call call;
  call.when = data::DateTime::from_parts(2009, 3, 5, 14, 30, 0);
  call.description = "Agency";
  dashboard::testing::insert_calls(*folder.database().lease(), {call});
  TestServer server(folder);

  // Without a session cookie, both the entry and the results answer with a redirect whose target
  // item is "Inactive".
  Browser anonymous(server.port());
  for (const std::string& target : {URLFor("Dashboard", "Calls+Today"), URLFor("DashboardResults", "Calls+Range")})
    EXPECT_EQ(parse_location(anonymous.get(target).location).item, "Inactive") << target;

  Browser browser(server.port());
  browser.set_session_cookie(
      make_session(folder, {{"PersonID", kPerson}, {"OrganisationID", kOrganisation}}));
  auto entry = browser.get(URLFor("Dashboard", "Calls+Today"));
  ASSERT_EQ(entry.status, 302);
  Target forwarded = parse_location(entry.location);
  EXPECT_EQ(forwarded.item, "DashboardResults");
  EXPECT_EQ(forwarded.event, "Calls Today");

  // The forwarded event is followed as given. Today's page holds no Agency row and no newline,
  // since its lines end in carriage returns alone.
  auto today = browser.get(URLFor(forwarded.item, forwarded.event.value_or("")));
  ASSERT_EQ(today.status, 200);
  EXPECT_EQ(today.body.find("Agency"), std::string::npos);
  EXPECT_EQ(today.body.find('\n'), std::string::npos);

  // 39877 is the picker value that the page tests pair with 5 March 2009. Apply answers with a
  // redirect to the range event rather than a page.
  auto applied = browser.post(URLFor("DashboardResults", "OnSubmit"),
                              {{"DashBoardTypeID", "Calls"}, {"DTPickerDateValue", "39877"}, {"btnApply", "Apply"}});
  ASSERT_EQ(applied.status, 302);
  Target range = parse_location(applied.location);
  EXPECT_EQ(range.item, "DashboardResults");
  EXPECT_EQ(range.event, "Calls Range");

  auto page = browser.get(URLFor(range.item, range.event.value_or("")));
  ASSERT_EQ(page.status, 200);
  // On failure, the message shows 1500 characters from the first list's title, where the Agency
  // row belongs.
  EXPECT_NE(page.body.find("<TD NOWRAP><FONT FACE=\"Arial\" SIZE=\"2\" COLOR=\"black\">Agency</FONT></TD>"),
            std::string::npos)
      << page.body.substr(page.body.find("Top 10 Calls by Cost"), 1500);
  EXPECT_NE(page.body.find("VALUE=\"39877\""), std::string::npos) << page.body;
}

}  // namespace
}  // namespace corvane::testing
