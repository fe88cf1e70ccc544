/*
 * Checks the data layer's text helpers, each test on its own with no database. render_sql turns
 * one portable SQL text, with bracketed names and question-mark parameters, into the SQLite or
 * PostgreSQL dialect, and like_escape prepares text for a LIKE pattern. Record reads a row's
 * stored values as the type a page asks for, and DateTime writes times by pattern, either
 * returning the text or appending it.
 */
#include <gtest/gtest.h>

#include "data/database.h"

namespace corvane::data {
namespace {

// Each case is written once and rendered for both backends: SQLite keeps the brackets, PostgreSQL
// gets double quotes, and both number the parameters :p1, :p2 in the order they appear. For
// PostgreSQL only the keyword LIKE, in either case, becomes ILIKE; names such as Likes or unlike
// stay as they are. A bracketed name ends at its first closing bracket, so in "[Top [N]" the inner
// opening bracket is kept as text.
TEST(RenderSql, WritesEachBackendsDialect) {
  struct Case {
    std::string_view sql, sqlite, postgresql;
  };
  const Case cases[] = {
      {"SELECT [Date/Time Origination] FROM [Call Detail Record] WHERE [Row ID] = ?",
       "SELECT [Date/Time Origination] FROM [Call Detail Record] WHERE [Row ID] = :p1",
       "SELECT \"Date/Time Origination\" FROM \"Call Detail Record\" WHERE \"Row ID\" = :p1"},
      // Question marks and brackets inside literals are text, not parameters or names.
      {"SELECT '?[x]', ? , 'it''s ?', ?", "SELECT '?[x]', :p1 , 'it''s ?', :p2",
       "SELECT '?[x]', :p1 , 'it''s ?', :p2"},
      {"WHERE [Surname] LIKE ? ESCAPE '\\'", "WHERE [Surname] LIKE :p1 ESCAPE '\\'",
       "WHERE \"Surname\" ILIKE :p1 ESCAPE '\\'"},
      {"WHERE NOT [Object MIME] like ? AND [Likes] = 1 AND unlike = 2",
       "WHERE NOT [Object MIME] like :p1 AND [Likes] = 1 AND unlike = 2",
       "WHERE NOT \"Object MIME\" ILIKE :p1 AND \"Likes\" = 1 AND unlike = 2"},
      {"SELECT [A] || [B] FROM [T] LIMIT ? OFFSET ?", "SELECT [A] || [B] FROM [T] LIMIT :p1 OFFSET :p2",
       "SELECT \"A\" || \"B\" FROM \"T\" LIMIT :p1 OFFSET :p2"},
      {"SELECT \"quoted?\" FROM [Top [N]", "SELECT \"quoted?\" FROM [Top [N]",
       "SELECT \"quoted?\" FROM \"Top [N\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(render_sql(c.sql, Backend::sqlite), c.sqlite) << c.sql;
    EXPECT_EQ(render_sql(c.sql, Backend::postgresql), c.postgresql) << c.sql;
  }
}

// Only backslash, percent and underscore get a backslash before them; brackets, quotes and
// semicolons pass through, and empty text stays empty.
TEST(LikeEscape, EscapesOnlyTheWildcardsAndTheEscape) {
  EXPECT_EQ(like_escape("100%_a\\b[c]'d;"), "100\\%\\_a\\\\b[c]'d;");
  EXPECT_EQ(like_escape(""), "");
}

TEST(Record, ConvertsForPages) {
  auto names = std::make_shared<const std::vector<std::string>>(
      std::vector<std::string>{"Text", "Number", "Real", "Flag", "When", "Nothing"});
  auto types = std::make_shared<const std::vector<ColumnType>>(
      std::vector<ColumnType>{ColumnType::text, ColumnType::text, ColumnType::real,
                              ColumnType::integer, ColumnType::text, ColumnType::text});
  // The stored values differ from what is read on purpose: " 42 " in a text column reads as the
  // integer 42, and the real 2.5 reads as the integer 3 but as the text "2.5".
  Record r(names, types,
           {std::string("abc"), std::string(" 42 "), 2.5, std::int64_t{1},
            std::string("2009-03-05 10:11:12"), null});
  EXPECT_EQ(r.integer("Number"), 42);
  EXPECT_EQ(r.integer("Real"), 3);
  EXPECT_EQ(r.text("Real"), "2.5");
  EXPECT_TRUE(r.boolean("Flag"));
  EXPECT_EQ(r.date("When"), DateTime::from_parts(2009, 3, 5, 10, 11, 12));
  // The second argument is what a null reads as.
  EXPECT_EQ(r.text("Nothing", "-"), "-");
  EXPECT_THROW(r.integer("Text"), DbError);
  // The call is repeated inside try so that the error's number and its description, which names
  // the column in brackets, can be checked.
  try {
    r.integer("Text");
  } catch (const DbError& e) {
    EXPECT_EQ(e.number(), 13);
    EXPECT_NE(e.description().find("[Text]"), std::string::npos);
  }
  // Column names match without regard to letter case, so both calls change the same column,
  // changed() lists it once and the last value wins.
  r.set("number", std::int64_t{7});
  r.set("Number", std::int64_t{8});
  ASSERT_EQ(r.changed().size(), 1u);
  EXPECT_EQ(r.integer("NUMBER"), 8);
  EXPECT_EQ(to_text(DateTime::from_parts(2001, 2, 3, 4, 5, 6)), "2001-02-03 04:05:06");
}

TEST(DateTimeText, NumbersArePaddedToTheirPatternsWidth) {
  struct Case {
    DateTime when;
    std::string_view pattern;
    std::string_view expected;
  };
  const Case cases[] = {
      {DateTime::from_parts(2009, 3, 5, 7, 8, 9), "yyyy-mm-dd hh:nn:ss", "2009-03-05 07:08:09"},
      {DateTime::from_parts(2009, 3, 5, 7, 8, 9), "d/m/yy h:n:s", "5/3/09 7:8:9"},
      {DateTime::from_parts(2009, 12, 31, 23, 59, 59), "mm-dd-yyyy+hh:nn:ss", "12-31-2009+23:59:59"},
      {DateTime::from_parts(987, 1, 2), "yyyy yy", "0987 87"},
      {DateTime::from_parts(2009, 3, 5, 0, 5, 0), "hh:nn AMPM", "12:05 AM"},
      {DateTime::from_parts(2009, 3, 5, 13, 5, 0), "h:nn AMPM", "1:05 PM"},
      {DateTime::from_parts(2009, 3, 5), "dddd d mmmm, ddd mmm", "Thursday 5 March, Thu Mar"},
  };
  // append_format must add to the text already there, so each pattern is checked both ways.
  for (const Case& c : cases) {
    EXPECT_EQ(c.when.format(c.pattern), c.expected) << c.pattern;
    std::string out = "at ";
    c.when.append_format(out, c.pattern);
    EXPECT_EQ(out, "at " + std::string(c.expected)) << c.pattern;
  }
  std::string iso = "[";
  DateTime::from_parts(987, 1, 2, 3, 4, 5).append_iso(iso);
  EXPECT_EQ(iso, "[0987-01-02 03:04:05");
  EXPECT_EQ(DateTime::from_parts(2009, 3, 5, 7, 8, 9).iso(), "2009-03-05 07:08:09");
}

}  // namespace
}  // namespace corvane::data
