// The Dashboard handlers run in-process against a small SQLite fixture.
#include <gtest/gtest.h>

#include <algorithm>

#include "dashboard/dashboard.h"
#include "data/schema.h"
#include "host/dispatch.h"
#include "tests/dashboard/call_fixture.h"
#include "tests/data/test_db.h"

namespace corvane::dashboard {
namespace {

using data::DateTime;
using host::URLFor;
using namespace corvane::dashboard::testing;

// The picker value 39877 is paired with this day: applying it stores "03-05-2009", as the Apply
// test checks.
const DateTime kMarch5 = DateTime::from_parts(2009, 3, 5);
inline constexpr std::string_view kMarch5Serial = "39877";

// The page's lines, split at the carriage returns that end them, without indentation.
std::vector<std::string> lines_of(const std::string& body) {
  // With only carriage returns as separators, "\tA\r\t\tB\r" gives {"A", "B"}. The loop ends once
  // start passes the final CR, so a trailing CR adds no empty line, and an empty body gives no
  // lines.
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < body.size()) {
    std::size_t end = body.find('\r', start);
    if (end == std::string::npos) end = body.size();
    std::string line = body.substr(start, end - start);
    // For a line of tabs only, find_first_not_of returns npos, and erase(0, npos) empties the
    // line.
    line.erase(0, line.find_first_not_of('\t'));
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// The bar cell is given as the page writes it, with the colour and the width text placed as given.
std::string bar(std::string_view colour, std::string_view width) {
  return "<TD><TABLE bgColor=" + std::string(colour) + " height=20 width=" + std::string(width) +
         " cellSpacing=0 cellPadding=0 border= 0> <TR><TD></TD></TR> </TABLE></TD>";
}

// cell is the chart cell form. List rows use list_cell, which adds NOWRAP and a black colour.
std::string cell(std::string_view text) { return "<TD><FONT FACE=\"Arial\" SIZE=\"2\">" + std::string(text) + "</FONT></TD>"; }

std::string list_cell(std::string_view text) {
  return "<TD NOWRAP><FONT FACE=\"Arial\" SIZE=\"2\" COLOR=\"black\">" + std::string(text) + "</FONT></TD>";
}

// The SQLite fixture gets its schema, the services point at its pool, and the session carries the
// person and organisation but no DashboardDate until a test sets one.
class DashboardPage : public ::testing::Test {
 protected:
  DashboardPage() {
    data::init_schema(*database_.pool().lease());
    services_.database = &database_.pool();
    session_ = host::Session("s", {{"PersonID", kPerson}, {"OrganisationID", kOrganisation}});
  }

  void insert(const std::vector<Call>& calls) { insert_calls(*database_.pool().lease(), calls); }

  // The event text goes both into the request and to the handler. The handler writes either a page
  // body or a redirect into the returned response.
  host::Response results(std::string_view event) {
    host::Request request;
    request.item = "DashboardResults";
    request.event = std::string(event);
    host::Response response;
    host::Context ctx(request, session_, response, services_);
    DashboardResults_UserEvent(ctx, event);
    return response;
  }

  // This drives the form post to OnSubmit with the given fields, in order, in process.
  host::Response apply(std::vector<std::pair<std::string, std::string>> fields) {
    host::Request request;
    request.method = "POST";
    request.item = "DashboardResults";
    request.event = "OnSubmit";
    request.form = host::Form(std::move(fields));
    host::Response response;
    host::Context ctx(request, session_, response, services_);
    DashboardResults_OnSubmit(ctx);
    return response;
  }

  // The lines of the chart row with this label: the label cell and what follows up to "</TR>".
  static std::vector<std::string> row(const std::vector<std::string>& lines, std::string_view label,
                                      std::size_t occurrence = 0) {
    // Each search resumes one past the previous match, so occurrence 1 returns the second matching
    // cell. A label with no match yields an empty vector.
    auto it = lines.begin();
    for (std::size_t n = 0;; ++n, ++it) {
      it = std::find(it, lines.end(), cell(label));
      if (it == lines.end() || n == occurrence) break;
    }
    std::vector<std::string> out;
    // The closing "</TR>" is left out of the result.
    for (; it != lines.end() && *it != "</TR>"; ++it) out.push_back(*it);
    return out;
  }

  data::testing::TestDatabase database_{data::Backend::sqlite};
  host::Services services_;
  host::Session session_;
};

TEST_F(DashboardPage, ApplyFifthOfMarchShowsThatDayWithBarsInProportion) {
  // The counted calls are three outbound external calls (ring 10), one inbound external call (ring
  // 61) and an inbound internal copy. The expected rows show the internal copy counted under
  // Internal but not under Incoming.
  std::vector<Call> calls;
  for (int i = 0; i < 3; ++i) {
    Call out;
    out.when = kMarch5.add_seconds(3600 * (8 + i));
    out.ring_time = 10;
    calls.push_back(out);
  }
  Call in;
  in.when = kMarch5.add_seconds(3600 * 12);
  in.direction = 2;
  in.ring_time = 61;
  calls.push_back(in);
  Call internal = in;
  internal.internal = 2;
  calls.push_back(internal);
  // Not counted: another person's call and the person's calls just outside the day.
  Call other;
  other.when = kMarch5.add_seconds(3600 * 9);
  other.person = kOtherPerson;
  calls.push_back(other);
  Call outside;
  outside.when = kMarch5.add_seconds(-1);
  calls.push_back(outside);
  outside.when = kMarch5.add_days(1);
  calls.push_back(outside);
  // The rows are inserted before any Apply, so the page reads them through the applied day's
  // scope.
  insert(calls);

  // Apply stores the day as quoted month-first text in the session. The redirect carries the event
  // with its space written as '+'.
  host::Response applied = apply({{"DashBoardTypeID", "Calls"}, {"DTPickerDateValue", std::string(kMarch5Serial)}});
  EXPECT_EQ(session_.text("DashboardDate"), "\"03-05-2009\"");
  ASSERT_TRUE(applied.redirected());
  EXPECT_EQ(*applied.redirect_url(), URLFor("DashboardResults", "Calls+Range"));

  host::Response page = results("Calls Range");
  EXPECT_EQ(page.body().find('\n'), std::string::npos) << "the page's lines end in CR alone";
  const auto lines = lines_of(page.body());

  // Widths are the share of the chart's largest count times 200. Direction's largest is 3, so 1
  // gives 66.6666666666667. Status's largest is 4, so Internal's 1 gives 50.
  EXPECT_EQ(row(lines, "Outgoing"), (std::vector<std::string>{cell("Outgoing"), bar("teal", "200"), cell("3")}));
  EXPECT_EQ(row(lines, "Incoming"),
            (std::vector<std::string>{cell("Incoming"), bar("yellow", "66.6666666666667"), cell("1")}));
  EXPECT_EQ(row(lines, "External"), (std::vector<std::string>{cell("External"), bar("teal", "200"), cell("4")}));
  EXPECT_EQ(row(lines, "Internal"), (std::vector<std::string>{cell("Internal"), bar("yellow", "50"), cell("1")}));
  // Ring time and destination count outbound external calls only.
  EXPECT_EQ(row(lines, "01 to 10 seconds"), (std::vector<std::string>{cell("01 to 10 seconds"), bar("teal", "200"),
                                                                       cell("3"), cell("3"), cell("0"), cell("10")}));
  // The inbound call's ring time of 61 is left out, so this row is 0. It still gets a bar of width
  // "0" because the chart's largest count is 3.
  EXPECT_EQ(row(lines, "61 or greater"),
            (std::vector<std::string>{cell("61 or greater"), bar("purple", "0"), cell("0"), cell("0"), cell("0"),
                                      cell("0")}));
  // The default category 3 is Local. Both duration cells read one minute because each call lasts
  // 60 s, and 1.50 is 3 × 0.5.
  EXPECT_EQ(row(lines, "Local"), (std::vector<std::string>{cell("Local"), bar("navy", "200"), cell("3"),
                                                            cell("00:01:00"), cell("00:01:00"), cell("1.50")}));
  EXPECT_EQ(row(lines, "Toll-free"), (std::vector<std::string>{cell("Toll-free"), bar("lime", "0"), cell("0"),
                                                                cell("00:00:00"), cell("00:00:00"), cell("0.00")}));
  // The picker shows the applied day.
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "<INPUT TYPE=\"hidden\" NAME=\"DTPickerDateValue\" ID=\"DTPickerDateValue\" VALUE=\"39877\">"),
            lines.end());
}

TEST_F(DashboardPage, EveryChartRowInItsOrderAndNoBarsOnADayWithoutCalls) {
  // No calls are inserted and no day is applied.
  const auto lines = lines_of(results("Calls Range").body());
  // Rows shorter than 7 are padded with empty views, which the loop skips.
  const std::string_view charts[][7] = {
      {"Outgoing", "Incoming"},
      {"External", "Internal"},
      {"01 to 10 seconds", "11 to 20 seconds", "21 to 30 seconds", "31 to 60 seconds", "61 or greater"},
      {"Unknown", "Service", "Local", "National", "Mobile or Pager", "Toll-free", "International"},
  };
  auto last = lines.begin();
  for (const auto& labels : charts) {
    for (std::string_view label : labels) {
      if (label.empty()) continue;
      // Each search starts at the previous label's line, so all labels across the four charts must
      // appear in this order.
      auto at = std::find(last, lines.end(), cell(label));
      ASSERT_NE(at, lines.end()) << label << " missing or out of order";
      // When a chart's largest count is 0, bar_width gives no width, and the cell is left empty.
      EXPECT_EQ(*(at + 1), "<TD></TD>") << label << ": no bar when the chart has no calls";
      EXPECT_EQ(*(at + 2), cell("0")) << label;
      last = at;
    }
  }
  EXPECT_EQ(row(lines, "National"), (std::vector<std::string>{cell("National"), "<TD></TD>", cell("0"),
                                                               cell("00:00:00"), cell("00:00:00"), cell("0.00")}));
  // The five lists have their header rows and nothing else.
  for (std::string_view title :
       {"Top 10 Calls by Cost", "Top 10 Calls by Duration (Outbound)", "Top 10 Calls by Duration (Inbound)",
        "Top 10 Numbers by Cost", "Top 10 Numbers by Frequency"})
    EXPECT_NE(std::find(lines.begin(), lines.end(), "<TH WIDTH=100%>" + std::string(title) + "</TH>"), lines.end())
        << title;
  // Every list data cell begins "<TD NOWRAP", so a count of none means the lists have no rows.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("<TD NOWRAP"); }),
            0);
}

TEST_F(DashboardPage, ListsShadeEveryOtherRowAndEscapeTheirTexts) {
  std::vector<Call> calls;
  // Costs of 3, 2 and 1 put the 09:00 call first. The duration is 3725 s, which is 01:02:05. The
  // shared number and description make the three calls one number group.
  for (int i = 0; i < 3; ++i) {
    Call c;
    c.when = kMarch5.add_seconds(3600 * (9 + i));
    c.cost = 3.0 - i;  // the first call is the dearest
    c.duration = 3725;
    c.number = "0201234567";
    c.description = "Supplier <Ltd> & Co";
    calls.push_back(c);
  }
  insert(calls);
  // The day is stored directly, in the form Apply writes.
  session_.set("DashboardDate", std::string("\"03-05-2009\""));
  const auto lines = lines_of(results("Calls Range").body());

  auto title = std::find(lines.begin(), lines.end(), "<TH WIDTH=100%>Top 10 Calls by Cost</TH>");
  ASSERT_NE(title, lines.end());
  // From title+4 to title+13 come the table opening, a blue header row with six headings and its
  // close, and the first data row's opening, which carries no colour.
  const std::vector<std::string> head(title + 4, title + 14);
  EXPECT_EQ(head, (std::vector<std::string>{
                      "<TABLE BORDER=0 WIDTH=100%>", "<TR bgColor=blue>",
                      "<TD><FONT FACE=\"Arial\" SIZE=\"2\" COLOR=\"white\"><B>Date/Time </B></FONT></TD>",
                      "<TD><FONT FACE=\"Arial\" SIZE=\"2\" COLOR=\"white\"><B>Number</B></FONT></TD>",
                      "<TD><FONT FACE=\"Arial\" SIZE=\"2\" COLOR=\"white\"><B>Description</B></FONT></TD>",
                      "<TD><FONT FACE=\"Arial\" SIZE=\"2\" COLOR=\"white\"><B>Destination</B></FONT></TD>",
                      "<TD><FONT FACE=\"Arial\" SIZE=\"2\" COLOR=\"white\"><B>Duration</B></FONT></TD>",
                      "<TD><FONT FACE=\"Arial\" SIZE=\"2\" COLOR=\"white\"><B>Cost</B></FONT></TD>", "</TR>",
                      "<TR>"}));
  // The date is written as "YYYY-MM-DD HH:MM:SS", and the description is HTML-escaped.
  const std::vector<std::string> first(title + 14, title + 20);
  EXPECT_EQ(first, (std::vector<std::string>{list_cell("2009-03-05 09:00:00"), list_cell("0201234567"),
                                             list_cell("Supplier &lt;Ltd&gt; &amp; Co"), list_cell("Zone"),
                                             list_cell("01:02:05"), list_cell("3.00")}));
  EXPECT_EQ(*(title + 20), "</TR>");
  // Each data row takes eight lines: the opening, six cells and the close. The second row opens
  // shaded at title+21, and the third is plain again at title+29.
  EXPECT_EQ(*(title + 21), "<TR BGCOLOR=\"FFFFF0\" >");
  EXPECT_EQ(*(title + 29), "<TR>");

  // The grouped number shows its three calls and their cost, volume before cost.
  auto numbers = std::find(lines.begin(), lines.end(), "<TH WIDTH=100%>Top 10 Numbers by Cost</TH>");
  ASSERT_NE(numbers, lines.end());
  // This list has five headings, so its first data cell is at numbers+13. The grouped number shows
  // a volume of 3 and a cost of 6.00, the sum of 3 + 2 + 1.
  const std::vector<std::string> by_cost(numbers + 13, numbers + 18);
  EXPECT_EQ(by_cost, (std::vector<std::string>{list_cell("0201234567"), list_cell("Supplier &lt;Ltd&gt; &amp; Co"),
                                               list_cell("Zone"), list_cell("3"), list_cell("6.00")}));
}

TEST_F(DashboardPage, TodayCountsFromMidnightWhateverDayWasApplied) {
  // Only the midnight call counts for today. The call one second earlier and both March 5 calls
  // fall outside.
  const DateTime today = DateTime::now().date_only();
  Call now_call;
  now_call.when = today;
  Call yesterday;
  yesterday.when = today.add_seconds(-1);
  Call march5;
  march5.when = kMarch5.add_seconds(3600);
  insert({now_call, yesterday, march5, march5});
  session_.set("DashboardDate", std::string("\"03-05-2009\""));

  const auto lines = lines_of(results("Calls Today").body());
  EXPECT_EQ(row(lines, "Outgoing")[2], cell("1"));
  // The picker still offers the day applied last.
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "<INPUT TYPE=\"hidden\" NAME=\"DTPickerDateValue\" ID=\"DTPickerDateValue\" VALUE=\"39877\">"),
            lines.end());

  // A range without an applied day is today's whole day, not every call ever made.
  session_ = host::Session("s", {{"PersonID", kPerson}, {"OrganisationID", kOrganisation}});
  // A fresh session has no DashboardDate, so the range falls back to today. Again only the
  // midnight call counts.
  EXPECT_EQ(row(lines_of(results("Calls Range").body()), "Outgoing")[2], cell("1"));
}

TEST_F(DashboardPage, PageFrameTypeLineAndForm) {
  const auto lines = lines_of(results("Calls Today").body());
  auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
  // For "Calls Today", the part before " Today" is the type, and it is shown in the heading as
  // "Dashboard Calls".
  EXPECT_TRUE(has("<H1 ALIGN=\"RIGHT\"><FONT FACE=\"Arial\" color=\"blue\">Dashboard Calls</FONT></H1>"));
  EXPECT_TRUE(has("<B><I><IMG SRC=\"Resources/IMGS/Next.PNG\" ALIGN=\"MIDDLE\"><A HREF=corvane?WCI=Dashboard&amp;WCE=Calls+Today>"
                  "Dashboard</A></I></B>&nbsp;&nbsp;"));
  EXPECT_TRUE(has("&nbsp;&nbsp;<B><I><A HREF=corvane?WCI=Dashboard&amp;WCE=Calls+Today><IMG SRC=\"Resources/IMGS/PHONE "
                  "MODEM COMPUTER.PNG\" BORDER=0 ALIGN=\"MIDDLE\">Calls</A></I></B>"));
  EXPECT_TRUE(has("<FORM NAME=\"InputForm\" METHOD=\"POST\" ACTION=\"corvane?WCI=DashboardResults&amp;WCE=OnSubmit\">"));
  EXPECT_TRUE(has("<INPUT TYPE=\"HIDDEN\" NAME=\"DashBoardTypeID\" VALUE=\"Calls\">"));
  EXPECT_TRUE(has("function DTPickerDate_Change() {"));

  // The type from the event is shown as text only.
  const auto hostile = lines_of(results("<b>x</b> Today").body());
  EXPECT_NE(std::find(hostile.begin(), hostile.end(),
                      "<H1 ALIGN=\"RIGHT\"><FONT FACE=\"Arial\" color=\"blue\">Dashboard &lt;b&gt;x&lt;/b&gt;</FONT></H1>"),
            hostile.end());
}

TEST_F(DashboardPage, ApplyWithAValueThatIsNotADayStoresAndWritesNothing) {
  // The preset day must survive each refused value unchanged.
  session_.set("DashboardDate", std::string("\"01-02-2009\""));
  // The refused values are empty, letters, trailing text, out-of-range numbers on either side, and
  // nan. Each gives no redirect and an empty body.
  for (std::string value : {"", "abc", "39877x", "39877; DROP TABLE x", "-200000", "3000000", "nan"}) {
    host::Response r = apply({{"DashboardTypeID", "Calls"}, {"DTPickerDateValue", value}});
    EXPECT_FALSE(r.redirected()) << value;
    EXPECT_TRUE(r.body().empty()) << value;
    EXPECT_EQ(session_.text("DashboardDate"), "\"01-02-2009\"") << value;
  }
  // A serial with a time of day still names its day.
  EXPECT_TRUE(apply({{"DashboardTypeID", "Calls"}, {"DTPickerDateValue", "39877.75"}}).redirected());
  EXPECT_EQ(session_.text("DashboardDate"), "\"03-05-2009\"");
}

TEST_F(DashboardPage, EntryForwardsTheEventToTheResults) {
  host::Request request;
  host::Response response;
  host::Context ctx(request, session_, response, services_);
  // The entry handler writes no page. It redirects to the results item with the same event text,
  // built by the same URLFor.
  Dashboard_UserEvent(ctx, "Calls Today");
  ASSERT_TRUE(response.redirected());
  EXPECT_EQ(*response.redirect_url(), URLFor("DashboardResults", "Calls Today"));
}

}  // namespace
}  // namespace corvane::dashboard
