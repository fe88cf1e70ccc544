// The Filter and Export page and its CSV, in-process against a small database of each backend.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "data/schema.h"
#include "frame/date_picker.h"
#include "quickview/export.h"
#include "tests/data/test_db.h"

namespace corvane::quickview {
namespace {

using data::Backend;
using data::DateTime;
using data::Value;
using Fields = std::vector<std::pair<std::string, std::string>>;

// The session's own organisation and person (kOrg, kMe), and an organisation and person whose rows
// must never reach the file or the count.
const std::string kOrg = "{0A000000-0000-0000-0000-000000000001}";
const std::string kOtherOrg = "{0A000000-0000-0000-0000-000000000002}";
const std::string kMe = "{0B000000-0000-0000-0000-000000000001}";
const std::string kColleague = "{0B000000-0000-0000-0000-000000000002}";

// A download written into a string, as the host would send it.
class StringSink : public host::ByteSink {
 public:
  // Appends each piece in the order the download writes it, so text ends up holding the whole
  // file.
  void write(std::string_view bytes) override { text += bytes; }
  std::string text;
};

// RFC 4180 read back: rows of fields, CR LF between rows.
std::vector<std::vector<std::string>> parse_csv(std::string_view text) {
  // Starts with one empty row so the first field has a row to go into; the empty row opened by the
  // last CR LF is dropped at the end.
  std::vector<std::vector<std::string>> rows(1);
  std::string field;
  // quoted is true inside a quoted field; at_start is true while the current field has no
  // character yet, and only then does a quote open quoting.
  bool quoted = false, at_start = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // Inside quotes a doubled quote stands for one quote and the second is skipped: "Reception
      // ""front""" reads back as Reception "front".
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
      continue;
    }
    // A quote in the middle of a field is not special and is kept by the last branch as a plain
    // character.
    if (c == '"' && at_start) {
      quoted = true;
      at_start = false;
    } else if (c == ',') {
      rows.back().push_back(std::move(field));
      field.clear();
      at_start = true;
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      rows.back().push_back(std::move(field));
      field.clear();
      rows.emplace_back();
      at_start = true;
      ++i;
    } else {
      field += c;
      at_start = false;
    }
  }
  // Removes the empty row that the final CR LF opened; an empty text gives no rows at all.
  if (rows.back().empty()) rows.pop_back();
  return rows;
}

// One seeded call. org and person point at the IDs above so that a row can belong to someone else;
// business is optional so that row 3 is stored with no code.
struct Call {
  std::int64_t row;
  const std::string* org;
  const std::string* person;
  // Stored as today's midnight plus minutes × 60 seconds: row 1's 60 gives 01:00, which the
  // quoting test compares.
  std::int64_t minutes;  // after midnight today
  const char* number;
  const char* description;
  std::int64_t direction, answered, internal;
  std::optional<std::int64_t> business;
  std::int64_t duration;
  double charge;
};

// Rows 1 to 5 are the only rows of the session's person in its organisation, so every selection
// must be a subset of them. Row 6 is a colleague's and row 7 is another organisation's. The
// descriptions carry a comma, quotes, a leading = and CR LF for the file to handle.
const Call kCalls[] = {
    {1, &kOrg, &kMe, 60, "+4722334455", "Oslo office", 1, 2, 1, 1, 300, 1.50},
    {2, &kOrg, &kMe, 120, "+4799887766", "Mother, at home", 2, 2, 1, 2, 45, 0.00},
    {3, &kOrg, &kMe, 180, "2001", "Reception \"front\"", 1, 1, 2, std::nullopt, 0, 0.00},
    {4, &kOrg, &kMe, 240, "+441234567890", "=HYPERLINK(\"http://evil\")", 1, 2, 1, 0, 3600, 12.25},
    {5, &kOrg, &kMe, 300, "+4722334400", "Kjøpmann Åse\r\nline two", 2, 2, 1, 1, 61, 0.80},
    {6, &kOrg, &kColleague, 90, "+4722334455", "Colleague's call", 1, 2, 1, 1, 300, 9.00},
    {7, &kOtherOrg, &kMe, 90, "+4722334455", "Other organisation", 1, 2, 1, 1, 300, 9.00},
};

class Export : public ::testing::TestWithParam<Backend> {
 protected:
  // Each test gets a fresh database of the backend under test, with the schema, a session of kMe
  // in kOrg, and calls timed from today's midnight so that the Today period finds them.
  Export() : database_(GetParam()) {
    data::init_schema(*database_.pool().lease());
    services_.database = &database_.pool();
    session_.set("PersonID", kMe);
    session_.set("OrganisationID", kOrg);
    const DateTime today = DateTime::now().date_only();
    // A call without a business code is stored as SQL null rather than as 0.
    for (const Call& c : kCalls)
      db()->execute("INSERT INTO [Call Detail Record] ([Row ID], [Organisation ID], [Chargee Indicator Linked Person], "
                    "[Date/Time Origination], [Contact Number], [Contact Description], [Direction], [Answer Status], "
                    "[Internal], [Business], [Connected Duration], [Chargee Indicator Charge]) "
                    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                    {c.row, *c.org, *c.person, today.add_seconds(c.minutes * 60), std::string(c.number),
                     std::string(c.description), c.direction, c.answered, c.internal,
                     c.business ? Value{*c.business} : Value{data::null}, c.duration, c.charge});
    // Yesterday's call is outside the period.
    db()->execute("INSERT INTO [Call Detail Record] ([Row ID], [Organisation ID], [Chargee Indicator Linked Person], "
                  "[Date/Time Origination], [Chargee Indicator Charge]) VALUES (8, ?, ?, ?, 1)",
                  {kOrg, kMe, today.add_days(-1)});
  }

  data::Database::Lease db() { return database_.pool().lease(); }

  // Each submission gets a fresh request and response but shares the session and services, so
  // response_ holds only the result of this post.
  void submit(Fields fields) {
    response_ = host::Response();
    host::Request request;
    request.form = host::Form(std::move(fields));
    host::Context ctx(request, session_, response_, services_);
    QuickViewExport_OnSubmit(ctx);
  }

  // The count the page shows for the posted choices; -1 when it shows none.
  std::int64_t shown_count(Fields fields) {
    // The type, period and Show button go first, and the case's own fields follow them.
    fields.insert(fields.begin(), {{"QuickViewTypeID", "Calls"}, {"cboPeriod", "Today"}, {"btnShow", "Show"}});
    submit(std::move(fields));
    const std::string& page = response_.body();
    // 17 is the length of <B ID="matching">; stoll reads the digits after it and stops at the
    // closing tag.
    const std::size_t at = page.find("<B ID=\"matching\">");
    if (at == std::string::npos) return -1;
    return std::stoll(page.substr(at + 17));
  }

  // The rows of the downloaded file, its header row first.
  std::vector<std::vector<std::string>> download(Fields fields) {
    fields.insert(fields.begin(), {{"QuickViewTypeID", "Calls"}, {"cboPeriod", "Today"}, {"btnDownload", "Download"}});
    submit(std::move(fields));
    // EXPECT rather than ASSERT because the helper returns a value; without a download it gives no
    // rows, so the case then fails on its row check.
    EXPECT_TRUE(response_.download().has_value());
    if (!response_.download()) return {};
    StringSink sink;
    response_.download()->write(sink);
    // Kept so that the quoting test can look at the exact bytes.
    raw_ = sink.text;
    // The file starts with the UTF-8 byte order mark, which is cut off before parsing.
    EXPECT_EQ(raw_.substr(0, 3), "\xEF\xBB\xBF");
    return parse_csv(std::string_view(raw_).substr(3));
  }

  static std::set<std::string> row_ids(const std::vector<std::vector<std::string>>& rows) {
    std::set<std::string> ids;
    // Skips the header row; the first field of every other row is its Row ID.
    for (std::size_t i = 1; i < rows.size(); ++i) ids.insert(rows[i].at(0));
    return ids;
  }

  data::testing::TestDatabase database_;
  host::Services services_;
  host::Session session_;
  host::Response response_;
  std::string raw_;
};

// Each filter alone and with others narrows the selection as it says, the page counts what the
// file holds, and nothing of another person or organisation is ever in it.
TEST_P(Export, FiltersNarrowTheSelectionAndTheCountIsWhatTheFileHolds) {
  struct Case {
    const char* what;
    Fields fields;
    std::set<std::string> rows;
  };
  // Worked cases: duration 61 keeps 300, 3600 and 61 seconds (rows 1, 4, 5), so a duration means
  // at least that long. Combined: +47 keeps rows 1, 2 and 5, inbound keeps 2 and 5, and cost 0.5
  // drops row 2 at 0.00. In the scope case, the number matches rows 1, 6 and 7, but only row 1 is
  // the session's.
  const Case cases[] = {
      {"nothing", {}, {"1", "2", "3", "4", "5"}},
      {"number contains", {{"txtContact", "22334"}}, {"1", "5"}},
      {"description contains, any letter case", {{"txtDescription", "OSLO"}}, {"1"}},
      {"a typed % is a percent sign", {{"txtDescription", "%"}}, {}},
      {"outbound", {{"cboDirection", "1"}}, {"1", "3", "4"}},
      {"not answered", {{"cboAnswered", "1"}}, {"3"}},
      {"internal", {{"cboInternal", "2"}}, {"3"}},
      {"business", {{"cboBusiness", "1"}}, {"1", "5"}},
      {"personal", {{"cboBusiness", "2"}}, {"2"}},
      {"unmarked: no code or unknown", {{"cboBusiness", "0"}}, {"3", "4"}},
      {"duration in seconds", {{"txtDuration", "61"}}, {"1", "4", "5"}},
      {"duration as h:mm:ss", {{"txtDuration", "1:00:00"}}, {"4"}},
      {"cost", {{"txtCost", "0.80"}}, {"1", "4", "5"}},
      {"combined", {{"txtContact", "+47"}, {"cboDirection", "2"}, {"txtCost", "0.5"}}, {"5"}},
      {"posted scope fields change nothing",
       {{"PersonID", kColleague}, {"OrganisationID", kOtherOrg}, {"txtContact", "4722334455"}},
       {"1"}},
      {"text that looks like SQL is text", {{"txtDescription", "' OR 1=1 --"}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::vector<std::string>> rows = download(c.fields);
    EXPECT_EQ(row_ids(rows), c.rows);
    // The count is asked for with the same fields and Show instead of Download, so it must equal
    // the number of rows in the file.
    EXPECT_EQ(shown_count(c.fields), static_cast<std::int64_t>(c.rows.size()));
  }
}

TEST_P(Export, TheFileQuotesAndDefusesWhatASpreadsheetWouldMisread) {
  const std::vector<std::vector<std::string>> rows = download({});
  // The header and rows 1 to 5; the colleague's row, the other organisation's row and yesterday's
  // row are left out.
  ASSERT_EQ(rows.size(), 6u);
  const std::vector<std::string>& header = rows[0];
  EXPECT_EQ(header.at(0), "Row ID");
  EXPECT_EQ(header.at(1), "Date/Time Origination");
  // Gives the index of the named header, or header.size() when it is absent, which is what the
  // ASSERT_LT relies on.
  const auto column = [&](std::string_view name) {
    return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
  };
  ASSERT_LT(column("Contact Description"), header.size());
  // Newest first, as the list.
  EXPECT_EQ(rows[1][0], "5");
  std::map<std::string, const std::vector<std::string>*> by_row;
  for (std::size_t i = 1; i < rows.size(); ++i) by_row[rows[i][0]] = &rows[i];
  EXPECT_EQ(by_row["5"]->at(column("Contact Description")), "Kjøpmann Åse\r\nline two");
  EXPECT_EQ(by_row["3"]->at(column("Contact Description")), "Reception \"front\"");
  EXPECT_EQ(by_row["2"]->at(column("Contact Description")), "Mother, at home");
  // A value starting with = comes out with a leading apostrophe, so a spreadsheet shows it as text
  // and not as a formula.
  EXPECT_EQ(by_row["4"]->at(column("Contact Description")), "'=HYPERLINK(\"http://evil\")");
  // No canonical number was seeded, so the field is empty.
  EXPECT_EQ(by_row["1"]->at(column("Number Sent (Canonical)")), "");
  // Codes as their texts, times as the database's, numbers with a dot.
  EXPECT_EQ(by_row["1"]->at(column("Direction")), "Outbound");
  EXPECT_EQ(by_row["2"]->at(column("Business")), "Personal");
  // Row 1 is at midnight plus 60 minutes, written in the DateTime's iso form.
  EXPECT_EQ(by_row["1"]->at(1), DateTime::now().date_only().add_seconds(3600).iso());
  // Compared as a double so that trailing zeros do not matter; a comma as the decimal mark would
  // stop stod at 12.
  EXPECT_EQ(std::stod(by_row["4"]->at(column("Chargee Indicator Charge"))), 12.25);
  // The raw bytes: quotes doubled, the line break inside its quotes, rows ending CR LF.
  EXPECT_NE(raw_.find("\"Reception \"\"front\"\"\""), std::string::npos);
  EXPECT_NE(raw_.find("\"'=HYPERLINK(\"\"http://evil\"\")\""), std::string::npos);
  EXPECT_EQ(raw_.substr(raw_.size() - 2), "\r\n");
}

TEST_P(Export, AnEmptySelectionGivesTheHeaderAloneAndBadValuesGiveTheirMessage) {
  // An empty selection still gives a file, holding only the header row.
  const std::vector<std::vector<std::string>> rows = download({{"txtContact", "no such number"}});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at(0), "Row ID");
  EXPECT_EQ(shown_count({{"txtContact", "no such number"}}), 0);

  struct Case {
    Fields fields;
    const char* says;
  };
  // Each value is refused: the response carries no download and its page holds the message. 1:75
  // fails even though it has the colon form, and 65 characters is one over the limit.
  const Case bad[] = {
      {{{"txtDuration", "ten"}}, "is not a number of seconds or h:mm:ss"},
      {{{"txtDuration", "1:75"}}, "is not a number of seconds or h:mm:ss"},
      {{{"txtCost", "1,50"}}, "is not an amount"},
      {{{"cboDirection", "7"}}, "is not one of the choices"},
      {{{"txtDescription", std::string(65, 'x')}}, "longer than 64"},
  };
  for (const Case& c : bad) {
    SCOPED_TRACE(c.says);
    Fields fields = c.fields;
    fields.insert(fields.begin(), {{"QuickViewTypeID", "Calls"}, {"cboPeriod", "Today"}, {"btnDownload", "Download"}});
    submit(fields);
    EXPECT_FALSE(response_.download().has_value());
    EXPECT_NE(response_.body().find(c.says), std::string::npos);
  }
}

// Each pair of pickers posts a date and a time as serial text, for the start and the end of the
// range.
TEST_P(Export, TheRangePeriodTakesThePickedDaysAndTimes) {
  using frame::PickerKind;
  const DateTime yesterday = DateTime::now().date_only().add_days(-1);
  const auto range = [&](const DateTime& from, const DateTime& to) {
    return Fields{{"cboPeriod", "Range"},
                  {"DTPickerDate0Value", frame::serial_text(PickerKind::date, from)},
                  {"DTPickerTime0Value", frame::serial_text(PickerKind::time, from)},
                  {"DTPickerDate1Value", frame::serial_text(PickerKind::date, to)},
                  {"DTPickerTime1Value", frame::serial_text(PickerKind::time, to)}};
  };
  const auto rows_of = [&](Fields fields) {
    fields.insert(fields.begin(), {{"QuickViewTypeID", "Calls"}, {"btnDownload", "Download"}});
    submit(std::move(fields));
    StringSink sink;
    if (response_.download()) response_.download()->write(sink);
    // min(3, size) lets an empty sink (no download) parse as no rows instead of substr throwing.
    return row_ids(parse_csv(std::string_view(sink.text).substr(std::min<std::size_t>(3, sink.text.size()))));
  };
  // Yesterday from 00:00 to 23:59:59 holds only row 8.
  EXPECT_EQ(rows_of(range(yesterday, yesterday.add_seconds(86399))), std::set<std::string>{"8"});
  // Ending at 02:00 today adds row 1 (01:00) and row 2 (exactly 02:00), but not row 3 at 03:00, so
  // the end of the range is inclusive.
  EXPECT_EQ(rows_of(range(yesterday, yesterday.add_days(1).add_seconds(7200))), (std::set<std::string>{"1", "2", "8"}));
  // Pickers that post no date are refused with their message.
  submit({{"QuickViewTypeID", "Calls"}, {"cboPeriod", "Range"}, {"btnDownload", "Download"}});
  EXPECT_FALSE(response_.download().has_value());
  EXPECT_NE(response_.body().find("The date range is not a valid pair"), std::string::npos);
}

// The page is opened by its user event: the web type offers Site contains but not Answered,
// Yesterday is preselected, and no web rows are seeded, so the count is 0.
TEST_P(Export, ThePageOffersTheFiltersOfTheTypeAndTheListLinksToIt) {
  response_ = host::Response();
  host::Request request;
  host::Context ctx(request, session_, response_, services_);
  QuickViewExport_UserEvent(ctx, "Web Yesterday");
  const std::string& page = response_.body();
  EXPECT_NE(page.find("Site contains:"), std::string::npos);
  EXPECT_EQ(page.find("Answered:"), std::string::npos);
  EXPECT_NE(page.find("<OPTION VALUE=\"Yesterday\" SELECTED>"), std::string::npos);
  EXPECT_NE(page.find("Number of matching records: <B ID=\"matching\">0</B>"), std::string::npos);
  // The file is named from the type, the period and the date, joined by underscores.
  EXPECT_EQ(export_file_name("Calls", "ThisMonth", DateTime::from_parts(2026, 12, 12)), "Calls_ThisMonth_2026-12-12.csv");
}

// Every test here runs once on each backend.
INSTANTIATE_TEST_SUITE_P(Backends, Export, data::testing::kBothBackends, data::testing::backend_name);

}  // namespace
}  // namespace corvane::quickview
