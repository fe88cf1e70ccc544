/*
 * Checks the dictionary of record fields: the tab-separated field and sort-field lists of each
 * record type code, the coded entries of grouping fields, the label-and-value lists ended by
 * carriage returns, and the text of a code without its number. Every entry is followed by its
 * separator, so splitting a list of n entries gives n + 1 pieces, the last one empty. An unknown
 * code or field name gives an empty string. The typed accessors are also checked against the
 * schema's columns and for repeated names.
 */
#include "quickview/field_dictionary.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "data/schema.h"

namespace corvane::quickview {
namespace {

// Keeps empty pieces, the one after a trailing separator too: "a\tb\t" gives "a", "b" and "". An
// empty text gives one empty piece.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  std::string piece;
  for (char c : text) {
    if (c == separator) {
      pieces.push_back(piece);
      piece.clear();
    } else {
      piece += c;
    }
  }
  pieces.push_back(piece);
  return pieces;
}

TEST(RecordFieldList, CallsStartAndEndAsTheSettingsPagesExpect) {
  // 37 is the length of "Access Code Dialled\t" (20) plus "Access Code Sent\t" (17).
  const std::string list = fnRecordFieldList("15010100");
  EXPECT_EQ(list.substr(0, 37), "Access Code Dialled\tAccess Code Sent\t");
  EXPECT_TRUE(list.ends_with("\tUser ID\tUser Name\t"));
  const std::vector<std::string> pieces = split(list, '\t');
  ASSERT_EQ(pieces.size(), 151u);  // 150 names and the empty piece after the last tab
  EXPECT_EQ(pieces.back(), "");
}

TEST(RecordFieldList, EachTypeCodeGivesItsListAndOthersGiveNothing) {
  struct Case {
    const char* class_id;
    std::size_t fields;
    std::size_t sort_fields;
    const char* first;
  };
  // Counts are entries, so each split has one piece more. Each sort list holds more names than the
  // field list of its code, for example 157 against 150.
  const Case cases[] = {
      {"15010100", 150, 157, "Access Code Dialled"}, {"15020000", 92, 99, "Access Code Dialled"},
      {"15030100", 90, 97, "Account Code"},          {"15040000", 44, 52, "Account Code"},
      {"15050300", 55, 63, "Additional Data Source Info"}, {"15070000", 64, 72, "Account Code"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.class_id);
    EXPECT_EQ(split(fnRecordFieldList(c.class_id), '\t').size(), c.fields + 1);
    EXPECT_EQ(split(fnRecordSortFieldList(c.class_id), '\t').size(), c.sort_fields + 1);
    EXPECT_EQ(split(fnRecordFieldList(c.class_id), '\t').front(), c.first);
  }
  // A code missing from the tables, a prefix, the empty code or non-digits give an empty answer
  // for both lists.
  for (const char* other : {"15060100", "15000000", "15", "", "1508xxxx"}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(fnRecordFieldList(other), "");
    EXPECT_EQ(fnRecordSortFieldList(other), "");
  }
}

TEST(RecordSortFieldList, KeepsItsOwnOrderAndSpellings) {
  // The sort lists are not the field lists with names appended: their order differs in
  // places, and calls spell "Collect TimeStamp" with a capital S.
  const std::vector<std::string> calls = split(fnRecordSortFieldList("15010000"), '\t');
  // Positions count from 0 in the split; the fax lists below put Cost and Cost Center Code in
  // opposite orders.
  EXPECT_EQ(calls[49], "Collect TimeStamp");
  EXPECT_EQ(calls[50], "Conference");
  EXPECT_EQ(calls[51], "Conference ID");
  const std::vector<std::string> fax = split(fnRecordSortFieldList("15020000"), '\t');
  EXPECT_EQ(fax[23], "Collect Timestamp");
  EXPECT_EQ(fax[30], "Cost");
  EXPECT_EQ(fax[31], "Cost Center Code");
  const std::vector<std::string> fax_fields = split(fnRecordFieldList("15020000"), '\t');
  EXPECT_EQ(fax_fields[29], "Cost Center Code");
  EXPECT_EQ(fax_fields[30], "Cost");
}

TEST(RecordFieldList, EveryNamedFieldIsAColumnOfItsTable) {
  struct Table {
    RecordCode code;
    const char* table;
  };
  const Table tables[] = {{RecordCode::calls, "Call Detail Record"},     {RecordCode::fax, "Fax Detail Record"},
                          {RecordCode::print, "Print Job Detail Record"}, {RecordCode::disk, "Disk Usage Log"},
                          {RecordCode::web, "Proxy Server Log"},         {RecordCode::mail, "Mail Server Log"}};
  for (const Table& t : tables) {
    SCOPED_TRACE(t.table);
    std::set<std::string> columns;
    for (const std::string& c : data::schema_columns(t.table)) columns.insert(c);
    // Only the sort fields are looked up among the table's columns; the field list is checked for
    // repeats on the next lines.
    for (std::string_view field : record_sort_fields(t.code)) EXPECT_TRUE(columns.count(std::string(field))) << field;
    // Equal sizes of the set and the list mean that no name appears twice.
    std::set<std::string_view> unique(record_fields(t.code).begin(), record_fields(t.code).end());
    EXPECT_EQ(unique.size(), record_fields(t.code).size());
  }
}

TEST(FieldCodeList, AnswersTheEntriesOfAGroupingField) {
  // Entries are "code - label" and each ends with a tab. A grouping field without entries answers
  // a lone tab; a wrongly cased or unknown name answers nothing.
  EXPECT_EQ(fnFieldCodeList("Direction"), "0 - Unknown\t1 - Outbound\t2 - Inbound\t");
  EXPECT_EQ(fnFieldCodeList("Business Status"), "0 - Unknown\t1 - Business\t2 - Personal\t3 - Guest\t");
  EXPECT_EQ(fnFieldCodeList("Media Weight"), "0 - Unspecified\t1 - Heavy\t2 - Medium\t3 - Light\t");
  EXPECT_EQ(fnFieldCodeList("Authentication Status"), "\t");
  EXPECT_EQ(fnFieldCodeList("Cache Status"), "\t");
  EXPECT_EQ(fnFieldCodeList("direction"), "");  // names compare exactly
  EXPECT_EQ(fnFieldCodeList("Unknown Field"), "");
  const std::vector<std::string> area = split(fnFieldCodeList("Area Class"), '\t');
  // 12 pieces: 11 entries and the empty piece after the last tab.
  ASSERT_EQ(area.size(), 12u);
  EXPECT_EQ(area[10], "10 - International");
}

TEST(FieldCodeList, LongListsKeepTheirExactEntries) {
  const std::vector<std::string> sizes = split(fnFieldCodeList("Media Size"), '\t');
  // 44 pieces, so 43 entries. Labels are kept as written, the dot after Unspecified and "39-"
  // without a space included, and entry 42 carries 256, so numbers are not positions.
  ASSERT_EQ(sizes.size(), 44u);
  EXPECT_EQ(sizes[0], "0 - Unspecified.");
  EXPECT_EQ(sizes[28], "28 - Envelope C3, 324 x 458 mm");
  EXPECT_EQ(sizes[39], "39- U.S. Standard Fanfold, 14 7/8 x 11 in.");
  EXPECT_EQ(sizes[42], "256 - User-defined");

  const std::vector<std::string> ids = split(fnFieldCodeList("Domain Country ID"), '\t');
  const std::vector<std::string> names = split(fnFieldCodeList("Domain Country"), '\t');
  // 249 entries each, so ids and names line up one for one.
  ASSERT_EQ(ids.size(), 250u);
  ASSERT_EQ(names.size(), 250u);
  EXPECT_EQ(ids.front(), "AC");
  EXPECT_EQ(ids[248], "ZW");
  EXPECT_EQ(names.front(), "Afghanistan");
  EXPECT_EQ(names[1], "\xC3\x85land Islands");
  EXPECT_EQ(names[248], "Zimbabwe");
}

TEST(FieldValueList, AnswersLabelAndValueEachFollowedByACarriageReturn) {
  // Each label and then its value, each followed by CR.
  EXPECT_EQ(fnFieldValueList("15030100", "Authorised"), "0 - Unknown\r0\r1 - No\r1\r2 - Yes\r2\r");
  EXPECT_EQ(fnFieldValueList("15050000", "Chargee Indicator Type"),
            "Client IP Address\r11110010\rClient User Name\r11110020\r");
  const std::string sources = "PBX\r11101000\rDisk\r11107000\rFAX\r11102000\rMail\r11113000\rPrint\r11103000\rWeb\r11110000\r";
  // This list is the same for every class id, the empty one included.
  for (const char* class_id : {"15010000", "15050000", "15060000", ""}) {
    SCOPED_TRACE(class_id);
    EXPECT_EQ(fnFieldValueList(class_id, "Data Source Type"), sources);
  }
}

TEST(FieldValueList, TypeSpecificFieldsAnswerOnlyForTheirTypes) {
  // Chargee Indicator Type has a list of its own for every record type.
  std::set<std::string> answers;
  // Six type codes give six different lists.
  for (const char* class_id : {"15010000", "15020000", "15030000", "15040000", "15050000", "15070000"})
    answers.insert(fnFieldValueList(class_id, "Chargee Indicator Type"));
  EXPECT_EQ(answers.size(), 6u);
  EXPECT_TRUE(fnFieldValueList("15010000", "Chargee Indicator Type").starts_with("Account Code\r11101010\r"));

  EXPECT_EQ(fnFieldValueList("15060000", "Chargee Indicator Type"), "");
  EXPECT_EQ(fnFieldValueList("15060000", "Business"), "0 - Unknown\r0\r1 - Business\r1\r2 - Personal\r2\r3 - Guest\r3\r");
  EXPECT_EQ(fnFieldValueList("15040000", "Direction"), "");  // disk records have no direction
  EXPECT_EQ(fnFieldValueList("15070000", "Direction"), "0 - Unknown\r0\r1 - Outbound\r1\r2 - Inbound\r2\r");
  EXPECT_EQ(fnFieldValueList("15070000", "Record Type"), "0 - Unknown\r0\r1 - Normal\r1\r2 - Log\r2\r");
  EXPECT_EQ(fnFieldValueList("15010000", "Not A Field"), "");

  // The paper sizes keep the order and numbering of their list (C3 is 29, C5 is 28).
  const std::vector<std::string> sizes = split(fnFieldValueList("15030000", "Media Size"), '\r');
  // 43 label-and-value pairs and the trailing empty piece. The label at 56 is followed by its
  // value at 57, so C3 carries 29 and C5, two entries later, carries 28.
  ASSERT_EQ(sizes.size(), 87u);
  EXPECT_EQ(sizes[56], "Envelope C3, 324 x 458 mm");
  EXPECT_EQ(sizes[57], "29");
  EXPECT_EQ(sizes[60], "Envelope C5, 162 x 229 mm");
  EXPECT_EQ(sizes[61], "28");
  EXPECT_EQ(sizes[85], "256");
}

// code_text drops a leading "number - " from the label and gives "" for an unlabelled code, a
// field not coded for the type, or a field that is not coded at all. code_label keeps the number.
// label_text leaves text whole when no number comes first or when the dash lacks its space, as in
// "39- U.S.".
TEST(CodeText, ShowsTheLabelWithoutItsNumber) {
  struct Case {
    RecordCode code;
    const char* field;
    std::int64_t value;
    const char* text;
  };
  const Case cases[] = {
      {RecordCode::calls, "Redirect Reason", 7, "From transfer then forwarded"},
      {RecordCode::calls, "Direction", 1, "Outbound"},
      {RecordCode::calls, "Orig/Dest Port Type", 11101063, "Station"},
      {RecordCode::calls, "Dest/Orig Call Release Reason", 17, "User busy"},
      {RecordCode::print, "Media Size", 9, "A4, 210 x 297 mm"},
      {RecordCode::disk, "Processed Status", 255, "Deletion Scheduled"},
      {RecordCode::web, "Business", 3, "Guest"},
      {RecordCode::calls, "Redirect Reason", 99, ""},  // a code without a label
      {RecordCode::disk, "Direction", 1, ""},          // a field not coded for the type
      {RecordCode::calls, "Connected Duration", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(code_text(c.code, c.field, c.value), c.text);
  }
  EXPECT_EQ(code_label(RecordCode::fax, "Direction", 2), "2 - Inbound");
  EXPECT_EQ(label_text("10 - International"), "International");
  EXPECT_EQ(label_text("No Error"), "No Error");
  EXPECT_EQ(label_text("39- U.S."), "39- U.S.");
}

}  // namespace
}  // namespace corvane::quickview
