// The QuickView pages run in-process against a small database of each backend.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "data/schema.h"
#include "host/dispatch.h"
#include "quickview/queries.h"
#include "quickview/quickview.h"
#include "tests/data/test_db.h"

namespace corvane::quickview {
namespace {

using data::Backend;
using data::DateTime;
using data::testing::TestDatabase;

// Two organisations and two people, so tests can add rows that the session, which the fixture sets
// to kMe in kOrg, must not see.
const std::string kOrg = "{0A000000-0000-0000-0000-000000000001}";
const std::string kOtherOrg = "{0A000000-0000-0000-0000-000000000002}";
const std::string kMe = "{0B000000-0000-0000-0000-000000000001}";
const std::string kOther = "{0B000000-0000-0000-0000-000000000002}";

// A profile text whose edit-window code is the given one.
std::string profile_with_window(char code) {
  // Every other character is NUL, so the window code is the only profile setting that differs
  // between tests.
  std::string configuration(4000, '\0');
  configuration[3721] = code;
  return configuration;
}

// Each test gets a fresh database of the backend given as the parameter, and the session always
// belongs to kMe in kOrg, so the pages scope every list, view and change to them.
class QuickViewPages : public ::testing::TestWithParam<Backend> {
 protected:
  QuickViewPages() : database_(GetParam()) {
    // The schema is built through one leased connection before any handler runs; services_ then
    // hands the whole pool to the handlers.
    data::init_schema(*database_.pool().lease());
    services_.database = &database_.pool();
    session_.set("PersonID", kMe);
    session_.set("OrganisationID", kOrg);
  }

  // Each call leases a connection that lives only until the end of the full expression, so `*db()`
  // works within one statement but must not be kept.
  data::Database::Lease db() { return database_.pool().lease(); }

  // Direction 1, redirect reason 7 and processed status 255 are fixed for every call, and the
  // tests check how the pages show them; an empty description is stored as NULL, not as an empty
  // string.
  void add_call(std::int64_t row, const std::string& org, const std::string& person, const DateTime& time,
                std::int64_t business = 0, const std::string& description = "") {
    db()->execute(
        "INSERT INTO [Call Detail Record] ([Row ID], [Organisation ID], [Chargee Indicator Linked Person],"
        " [Date/Time Origination], [Business], [Contact Description], [Direction], [Redirect Reason],"
        " [Processed Status]) VALUES (?, ?, ?, ?, ?, ?, 1, 7, 255)",
        {row, org, person, time, business, description.empty() ? data::Value{data::null} : data::Value{description}});
  }

  // Web rows always belong to kMe in kOrg and fall one hour plus row seconds after today's
  // midnight, so they land in the Today list; row 3 gets 01:00:03.
  void add_web(std::int64_t row, const data::Value& mime) {
    db()->execute(
        "INSERT INTO [Proxy Server Log] ([Row ID], [Organisation ID], [Chargee Indicator Linked Person],"
        " [Date/Time Origination], [Object MIME]) VALUES (?, ?, ?, ?, ?)",
        {row, kOrg, kMe, DateTime::now().date_only().add_seconds(3600 + row), mime});
  }

  // The query result is dereferenced without a check, so the row must exist.
  data::Record call(std::int64_t row) {
    return *db()->query_one("SELECT * FROM [Call Detail Record] WHERE [Row ID] = ?", {row});
  }

  // Runs a user event and returns the page (or leaves the redirect in response_).
  std::string event(void (*handler)(host::Context&, std::string_view), std::string_view name) {
    // Resetting response_ first keeps a body or redirect from an earlier call out of this one.
    response_ = host::Response();
    // The request is empty, so the handler works only from the event name and the session.
    host::Request request;
    host::Context ctx(request, session_, response_, services_);
    handler(ctx, name);
    return response_.body();
  }

  // Runs a form handler with the given fields; unlike event it returns nothing, and the tests read
  // response_ and the database.
  void submit(void (*handler)(host::Context&), std::vector<std::pair<std::string, std::string>> fields) {
    response_ = host::Response();
    host::Request request;
    // Fields keep their order, and a name may be any text, including names the handler rejects.
    request.form = host::Form(std::move(fields));
    host::Context ctx(request, session_, response_, services_);
    handler(ctx);
  }

  TestDatabase database_;
  host::Services services_;
  host::Session session_;
  host::Response response_;
};

TEST_P(QuickViewPages, PagingThroughEqualTimesAndShuffledRowsLosesNothing) {
  // 55 records share the newest time stamp (odd row identifiers 1 to 109), 30 share an
  // earlier one (even identifiers 2 to 60) and 10 the earliest (500 to 509): the oldest
  // records have higher identifiers than any page boundary. They are inserted shuffled.
  const DateTime base = DateTime::from_parts(2009, 3, 5, 9, 0, 0);
  std::vector<std::pair<std::int64_t, DateTime>> records;
  for (std::int64_t i = 0; i < 55; ++i) records.emplace_back(1 + 2 * i, base);
  for (std::int64_t i = 0; i < 30; ++i) records.emplace_back(2 + 2 * i, base.add_seconds(-3600));
  for (std::int64_t i = 0; i < 10; ++i) records.emplace_back(500 + i, base.add_seconds(-7200));
  // A fixed seed gives the same shuffle on every run, so the insert order differs from both time
  // order and row order while any failure repeats.
  std::shuffle(records.begin(), records.end(), std::mt19937(7));
  for (const auto& [row, time] : records) add_call(row, kOrg, kMe, time);
  std::vector<std::int64_t> rows;
  for (const auto& record : records) rows.push_back(record.first);
  // Same organisation and same time but another person, so this row must never appear in kMe's
  // pages.
  add_call(5000, kOrg, kOther, base);

  // The scope names the record type, organisation and person; its position starts at its default
  // and is moved after each page.
  ListScope scope;
  scope.type = find_record_type("Calls");
  scope.organisation_id = kOrg;
  scope.person_id = kMe;
  std::set<std::int64_t> seen;
  std::vector<std::pair<DateTime, std::int64_t>> order;
  // Ten pages caps the loop in case paging never ends.
  for (int page = 0; page < 10; ++page) {
    const std::vector<data::Record> records = list_page(*db(), scope);
    for (const data::Record& r : records) {
      // Each page starts at or before the previous page's last record, so that record comes back
      // as the next page's first; the check below skips it. In the list test, 26 records give a
      // second page of 2: the repeat and the one new row.
      const auto key = std::make_pair(*r.date("Date/Time Origination"), r.integer("Row ID"));
      if (!order.empty() && page > 0 && r.integer("Row ID") == order.back().second) continue;  // the overlap
      order.push_back(key);
      seen.insert(key.second);
    }
    // A short page is the last. A full page can also be the last, in which case the next fetch
    // returns only the repeated record and the loop stops there.
    if (records.size() < static_cast<std::size_t>(kPageSize)) break;
    // The boundary goes through the same text a Next link carries, so next_position and
    // parse_position are tested together with list_page.
    Position next{};
    ASSERT_EQ(parse_position(next_position(*records.back().date("Date/Time Origination"),
                                           records.back().integer("Row ID")),
                             next),
              PositionParse::valid);
    scope.position = next;
  }
  // All 95 rows (55 + 30 + 10) were seen, including 500 to 509, whose identifiers are higher than
  // any row on the earlier pages.
  EXPECT_EQ(seen.size(), rows.size());
  EXPECT_FALSE(seen.count(5000));
  // Newest first, and the highest row first among equal times, with no repeats.
  EXPECT_EQ(order.size(), rows.size());
  // Read in reverse the keys must rise, so read forward they fall by time and then by row; with
  // the size checks against the set, no key repeats.
  EXPECT_TRUE(std::is_sorted(order.rbegin(), order.rend()));
}

TEST_P(QuickViewPages, ListShowsCodesCheckBoxesAndTheNextLink) {
  const DateTime today = DateTime::now().date_only();
  // Rows 10 to 35 are a minute apart from midnight; only row 35, the newest, is a guest (3), and
  // the rest are business (1).
  for (int i = 0; i < 26; ++i) add_call(10 + i, kOrg, kMe, today.add_seconds(60 * i), i == 25 ? 3 : 1, "Acme <b>");
  session_.set("ProfileConfiguration", profile_with_window('\0'));
  // The event text is the type, the period and the position, separated by spaces.
  const std::string page = event(QuickViewResults_UserEvent, std::string("Calls Today ") + std::string(kFirstPosition));

  // 26 records but 25 shown: row 10, the oldest, goes to the next page.
  EXPECT_NE(page.find("Number of matching records: 25"), std::string::npos);
  EXPECT_NE(page.find("<SELECT DISABLED NAME=\"comboBusinessStatus\""), std::string::npos);  // newest is a guest
  // Box names are chk plus the row identifier, labelled Guest for the guest row and Business for
  // the others.
  EXPECT_NE(page.find("<INPUT TYPE=\"checkbox\" NAME=\"chk35\" VALUE=\"1\">Guest"), std::string::npos);
  EXPECT_NE(page.find("<INPUT TYPE=\"checkbox\" NAME=\"chk34\" VALUE=\"1\">Business"), std::string::npos);
  // The description is HTML-escaped inside the text box's value.
  EXPECT_NE(page.find("NAME=\"txtCD34\" SIZE=32 MAXLENGTH=64 VALUE=\"Acme &lt;b&gt;\">"), std::string::npos);
  // Direction 1 shows as the arrow and redirect reason 7 as its text, both in blue.
  EXPECT_NE(page.find("COLOR=\"blue\">-------&gt;&gt;&gt;</FONT>"), std::string::npos);
  EXPECT_NE(page.find("COLOR=\"blue\">From transfer then forwarded</FONT>"), std::string::npos);
  EXPECT_EQ(page.find("Deletion Scheduled"), std::string::npos);  // status 255 shows an empty cell
  EXPECT_EQ(page.find("Previous</A>"), std::string::npos);       // the first page
  // Row 11 (today + 60 s) is the last row on this page, so the Next link points at or before it,
  // with the spaces of the event written as '+'.
  const std::string next = "lessthan_" + today.add_seconds(60).format("mm-dd-yyyy_hh:nn:ss") + "_11";
  EXPECT_NE(page.find("WCE=Calls+Today+" + next + ">Next</A>"), std::string::npos) << page;
  EXPECT_EQ(page.find("chk10\""), std::string::npos);  // the 26th record is on the next page

  const std::string second = event(QuickViewResults_UserEvent, "Calls Today " + next);
  // Rows 11 and 10: the boundary row is repeated, then the last one follows.
  EXPECT_NE(second.find("Number of matching records: 2"), std::string::npos);
  EXPECT_NE(second.find("Previous</A>"), std::string::npos);

  // A valid position before every record gives a message rather than an empty table.
  const std::string beyond = event(QuickViewResults_UserEvent, "Calls Today lessthan_01-01-2000_00:00:00_1");
  EXPECT_NE(beyond.find("There are no more Calls records to view in this direction for 'Today'."), std::string::npos);
  // Older has no records here, so the period message appears instead of the direction message.
  const std::string none = event(QuickViewResults_UserEvent, "Calls Older " + std::string(kFirstPosition));
  EXPECT_NE(none.find("There are no Calls records for period 'Older'."), std::string::npos);
  // Trailing text makes the position invalid, and an invalid position throws instead of showing a
  // message.
  EXPECT_THROW(event(QuickViewResults_UserEvent, "Calls Today lessthan_01-01-2000_00:00:00_1)--"), host::Failure);
}

TEST_P(QuickViewPages, WebListsLeaveOutPictures) {
  add_web(1, std::string("image/png"));
  add_web(2, std::string("IMAGE/GIF"));
  add_web(3, std::string("text/html"));
  add_web(4, data::Value{data::null});
  const std::string page = event(QuickViewResults_UserEvent, "Web Today " + std::string(kFirstPosition));
  // The NULL MIME row is kept: only the two image rows are dropped, whatever their case, which
  // leaves rows 3 and 4.
  EXPECT_NE(page.find("Number of matching records: 2"), std::string::npos);
  EXPECT_NE(page.find(">text/html<"), std::string::npos);
  EXPECT_EQ(page.find("image/png"), std::string::npos);
  EXPECT_EQ(page.find("IMAGE/GIF"), std::string::npos);
}

TEST_P(QuickViewPages, ApplyChangesOnlyTheUsersEditableRows) {
  const DateTime today = DateTime::now().date_only().add_seconds(3600);
  add_call(1, kOrg, kMe, today, 0, "kept");
  add_call(2, kOrg, kMe, today.add_days(-8), 0, "old");  // outside a 7-day window
  add_call(3, kOrg, kOther, today, 0, "theirs");
  add_call(4, kOtherOrg, kMe, today, 0, "elsewhere");
  add_call(5, kOrg, kMe, today, 0, "");
  add_call(6, kOrg, kMe, today, 3, "guest");
  // Per the comment on row 2, this code gives a 7-day edit window.
  session_.set("ProfileConfiguration", profile_with_window('\x01'));

  // The list being changed; every post must name one of the page's lists, and the handler
  // redirects back to it.
  const std::string current = "Calls ThisYear " + std::string(kFirstPosition);
  // Row 5 is not ticked but still gets a description. Rows 2, 3 and 4 are ticked and given text,
  // yet they lie outside the user's editable rows.
  submit(QuickViewResults_OnSubmit, {{"CurrentURL", current},
                                     {"btnApply", "Apply"},
                                     {"comboBusinessStatus", "B"},
                                     {"chk1", "1"},
                                     {"chk2", "1"},
                                     {"chk3", "1"},
                                     {"chk4", "1"},
                                     {"chk6", "1"},
                                     {"txtCD1", ""},
                                     {"txtCD2", "new"},
                                     {"txtCD3", "new"},
                                     {"txtCD4", "new"},
                                     {"txtCD5", "Say \"hi\"'); DROP TABLE x; --"}});
  ASSERT_TRUE(response_.redirected());
  // The redirect goes back to the list named in CurrentURL, unchanged.
  EXPECT_EQ(*response_.redirect_url(), host::URLFor("QuickViewResults", current));

  // Combo value B stores 1.
  EXPECT_EQ(call(1).integer("Business"), 1);
  EXPECT_EQ(call(6).integer("Business"), 3);  // a guest's record is never re-marked
  EXPECT_EQ(call(1).text("Contact Description"), "kept");  // an empty box clears nothing
  EXPECT_EQ(call(5).text("Contact Description"), "Say \"hi\"'); DROP TABLE x; --");
  for (std::int64_t untouched : {2, 3, 4}) {
    SCOPED_TRACE(untouched);
    EXPECT_EQ(call(untouched).integer("Business"), 0);
    EXPECT_NE(call(untouched).text("Contact Description"), "new");
  }

  submit(QuickViewResults_OnSubmit,
         {{"CurrentURL", current}, {"btnApply", "Apply"}, {"comboBusinessStatus", "P"}, {"chk1", "1"}});
  // Combo value P stores 2.
  EXPECT_EQ(call(1).integer("Business"), 2);
  EXPECT_EQ(call(5).integer("Business"), 0);  // unticked rows keep their marking

  // Changes to a list that is not one of the page's lists are refused.
  for (const char* bad : {"Calls Tomorrow x", "Nothing Today x", "Calls Today lessthan_x_y_z"}) {
    SCOPED_TRACE(bad);
    // A bad period, a bad type and a malformed position each throw.
    EXPECT_THROW(submit(QuickViewResults_OnSubmit, {{"CurrentURL", bad}, {"comboBusinessStatus", "B"}, {"chk5", "1"}}),
                 host::Failure);
  }
  // A field name that is not chk followed by a row number throws as well.
  EXPECT_THROW(submit(QuickViewResults_OnSubmit, {{"CurrentURL", current}, {"comboBusinessStatus", "B"}, {"chk5 OR 1=1", "1"}}),
               host::Failure);
  // None of the refused posts wrote anything to row 5.
  EXPECT_EQ(call(5).integer("Business"), 0);

  // A page's worth of boxes and descriptions is taken; more than a page lists is refused
  // and changes nothing.
  auto post_rows = [&](int rows) {
    // No btnApply field is sent here, and the changes are still applied.
    std::vector<std::pair<std::string, std::string>> fields = {{"CurrentURL", current}, {"comboBusinessStatus", "B"}};
    for (int r = 0; r < rows; ++r) {
      // The names run chk5, chk1005, chk2005 and so on. Only row 5 exists, so the limit counts the
      // posted pairs, not the real rows.
      fields.emplace_back("chk" + std::to_string(5 + r * 1000), "1");
      fields.emplace_back("txtCD" + std::to_string(5 + r * 1000), "bulk");
    }
    submit(QuickViewResults_OnSubmit, fields);
  };
  EXPECT_NO_THROW(post_rows(kPageSize));
  EXPECT_EQ(call(5).integer("Business"), 1);
  EXPECT_EQ(call(5).text("Contact Description"), "bulk");
  // Resets row 5 so the next refusal can be checked against untouched values.
  db()->execute("UPDATE [Call Detail Record] SET [Business] = 0, [Contact Description] = NULL WHERE [Row ID] = 5");
  // One pair over the limit throws before any row is written: row 5 stays 0 with a NULL
  // description, which reads back as empty.
  EXPECT_THROW(post_rows(kPageSize + 1), host::Failure);
  EXPECT_EQ(call(5).integer("Business"), 0);
  EXPECT_EQ(call(5).text("Contact Description"), "");
}

TEST_P(QuickViewPages, RecordViewShowsOnlyTheUsersOwnRecord) {
  const DateTime time = DateTime::from_parts(2009, 3, 5, 17, 4, 9);
  add_call(41, kOrg, kMe, time, 2, "Mine");
  add_call(42, kOrg, kOther, time, 1, "SECRET");

  // The event text is the type, date, time and row of the record.
  const std::string mine = event(QuickViewRecord_UserEvent, "Calls 03-05-2009 17:04:09 41");
  EXPECT_NE(mine.find("SIZE=\"2\">1</FONT></TD>\r\n"), std::string::npos);
  EXPECT_NE(mine.find(">Row ID</FONT>"), std::string::npos);
  EXPECT_NE(mine.find("COLOR=\"blue\">Mine</FONT>"), std::string::npos);
  // Business 2 shows as Personal and direction 1 as Outbound.
  EXPECT_NE(mine.find("COLOR=\"blue\">Personal</FONT>"), std::string::npos);
  EXPECT_NE(mine.find("COLOR=\"blue\">Outbound</FONT>"), std::string::npos);
  // Status 255 shows as Deletion Scheduled here, though the list leaves that cell empty.
  EXPECT_NE(mine.find("COLOR=\"blue\">Deletion Scheduled</FONT>"), std::string::npos);

  // Another person's row, trailing text, unreadable parts and an unknown type all end in the same
  // not-found page.
  for (const char* other : {"Calls 03-05-2009 17:04:09 42", "Calls 03-05-2009 17:04:09 42 OR 1=1", "Calls x y z",
                            "Nothing 03-05-2009 17:04:09 41"}) {
    SCOPED_TRACE(other);
    const std::string page = event(QuickViewRecord_UserEvent, other);
    EXPECT_EQ(page.find("SECRET"), std::string::npos);
    EXPECT_NE(page.find("The record could not be found."), std::string::npos);
  }
}

TEST_P(QuickViewPages, DatePageStoresTheRangeAndShowsItAgain) {
  // The event name is only the record type.
  const std::string first = event(QuickViewSpecifyDate_UserEvent, "Calls");
  // Today's day serial as a whole number; a first visit offers today as the start date.
  const std::string today = std::to_string(static_cast<long>(DateTime::now().date_only().day_serial()));
  EXPECT_NE(first.find("NAME=\"DTPickerDate0Value\" ID=\"DTPickerDate0Value\" VALUE=\"" + today + "\""), std::string::npos);
  // The end time defaults to 23:59:59, which is 86399/86400 of a day.
  EXPECT_NE(first.find("NAME=\"DTPickerTime1Value\" ID=\"DTPickerTime1Value\" VALUE=\"0.999988425925926\""),
            std::string::npos);
  // The type goes back to the submit handler in a hidden field.
  EXPECT_NE(first.find("<INPUT TYPE=\"hidden\" NAME=\"QuickViewTypeID\" VALUE=\"Calls\">"), std::string::npos);

  // 5 March 2009 08:00:00 to 6 March 2009 17:30:00.
  submit(QuickViewSpecifyDate_OnSubmit, {{"QuickViewTypeID", "Calls"},
                                         {"DTPickerDate0Value", "39877"},
                                         {"DTPickerTime0Value", "0.333333333333333"},
                                         {"DTPickerDate1Value", "39878"},
                                         {"DTPickerTime1Value", "0.729166666666667"},
                                         {"btnApply", "Apply"}});
  // The range is stored as two quoted mm-dd-yyyy hh:nn:ss values joined by AND. 0.333333333333333
  // of a day is 08:00:00 and 0.729166666666667 is 17:30:00.
  EXPECT_EQ(session_.text("QuickViewDateRange"), "\"03-05-2009 08:00:00\" AND \"03-06-2009 17:30:00\"");
  ASSERT_TRUE(response_.redirected());
  // The handler then redirects to the first page of the Range list for the same type.
  EXPECT_EQ(*response_.redirect_url(),
            host::URLFor("QuickViewResults", "Calls+Range+" + std::string(kFirstPosition)));

  const std::string again = event(QuickViewSpecifyDate_UserEvent, "Calls");
  // A second visit shows the stored range again, both as the day serial and as the ISO date and
  // time text of the pickers.
  EXPECT_NE(again.find("ID=\"DTPickerDate0Value\" VALUE=\"39877\""), std::string::npos);
  EXPECT_NE(again.find("ID=\"DTPickerDate1\" NAME=\"DTPickerDate1\" VALUE=\"2009-03-06\""), std::string::npos);
  EXPECT_NE(again.find("VALUE=\"17:30:00\""), std::string::npos);

  // The range bounds the Range list.
  add_call(1, kOrg, kMe, DateTime::from_parts(2009, 3, 5, 7, 59, 59));
  add_call(2, kOrg, kMe, DateTime::from_parts(2009, 3, 5, 8, 0, 0));
  add_call(3, kOrg, kMe, DateTime::from_parts(2009, 3, 6, 17, 30, 0));
  add_call(4, kOrg, kMe, DateTime::from_parts(2009, 3, 6, 17, 30, 1));
  // Rows 1 and 4 lie one second outside each end, and rows 2 and 3 sit exactly on the ends, so
  // both bounds include their end.
  const std::string list = event(QuickViewResults_UserEvent, "Calls Range " + std::string(kFirstPosition));
  EXPECT_NE(list.find("Number of matching records: 2"), std::string::npos);
  EXPECT_NE(list.find("NAME=\"chk2\""), std::string::npos);
  EXPECT_NE(list.find("NAME=\"chk3\""), std::string::npos);

  // A value that is not a picked date stores nothing and writes nothing.
  submit(QuickViewSpecifyDate_OnSubmit, {{"QuickViewTypeID", "Calls"},
                                         {"DTPickerDate0Value", "abc"},
                                         {"DTPickerTime0Value", "0"},
                                         {"DTPickerDate1Value", "39878"},
                                         {"DTPickerTime1Value", "0"}});
  EXPECT_FALSE(response_.redirected());
  EXPECT_EQ(response_.body(), "");
  EXPECT_EQ(session_.text("QuickViewDateRange"), "\"03-05-2009 08:00:00\" AND \"03-06-2009 17:30:00\"");
}

// Every test in the suite runs once for each backend in kBothBackends, named by backend_name.
INSTANTIATE_TEST_SUITE_P(Backends, QuickViewPages, data::testing::kBothBackends, data::testing::backend_name);

}  // namespace
}  // namespace corvane::quickview
