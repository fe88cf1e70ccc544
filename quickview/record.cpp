// Every column of one of the user's own usage records.

#include <charconv>

#include "data/codes.h"
#include "data/text.h"
#include "frame/page_frame.h"
#include "quickview/queries.h"
#include "quickview/quickview.h"

namespace corvane::quickview {
namespace {

using data::DateTime;
using frame::Html;

// The record page names the source of a record in words of its own.
struct SourceName {
  // The stored code that a Data Source Type value is compared with.
  std::int64_t value;
  std::string_view text;
};
// This table is checked before the field dictionary, so a listed code shows these words. A code
// not listed falls through to the dictionary label and then to the stored number.
inline constexpr SourceName kDataSourceNames[] = {
    {data::kPbxClass, "PBX"},          {data::kDiskClass, "Disk Usage"},     {data::kFaxClass, "FAX"},
    {data::kMailClass, "Mail Server"}, {data::kPrintClass, "Printer/Copier"}, {data::kWebClass, "Web Server"},
};

// Gives empty text for Null. An integer gets a source name, else the dictionary label for the
// record code and column, else its plain text from data::to_text. For example, a Data Source Type
// holding kFaxClass shows "FAX".
std::string value_text(RecordCode code, const data::Record& record, std::size_t i) {
  const data::Value& value = record.at(i);
  const std::string& column = record.name(i);
  if (std::holds_alternative<data::Null>(value)) return {};
  const auto* number = std::get_if<std::int64_t>(&value);
  if (number && column == "Data Source Type") {
    for (const SourceName& source : kDataSourceNames)
      if (source.value == *number) return std::string(source.text);
  }
  if (number) {
    // A code without a label shows the stored number.
    if (const auto label = code_label(code, column, *number)) return std::string(label_text(*label));
  }
  return data::to_text(value);
}

// Each member stays empty when its piece is missing or unreadable; type is null for an unknown
// word.
struct RecordEvent {
  const RecordTypeDef* type = nullptr;
  std::optional<DateTime> time;
  std::optional<std::int64_t> row;
};

RecordEvent parse_event(std::string_view event) {
  const std::vector<std::string_view> pieces = data::split(event, ' ');
  RecordEvent parsed;
  parsed.type = find_record_type(pieces[0]);
  // The type comes from the first piece whatever the count, but time and row only when there are
  // exactly four pieces.
  if (pieces.size() != 4) return parsed;
  parsed.time = parse_event_time(pieces[1], pieces[2]);
  std::int64_t row = 0;
  // The row must fill the whole piece: "42" gives 42, while "42a", an empty piece or a number past
  // the int64 range leaves row empty.
  const auto [ptr, ec] = std::from_chars(pieces[3].data(), pieces[3].data() + pieces[3].size(), row);
  if (!pieces[3].empty() && ec == std::errc{} && ptr == pieces[3].data() + pieces[3].size()) parsed.row = row;
  return parsed;
}

}  // namespace

void QuickViewRecord_UserEvent(host::Context& ctx, std::string_view event_name) {
  // Only the banner uses this raw word, so an unknown word still appears as written.
  const std::string_view type_word = data::split(event_name, ' ').front();
  const RecordEvent event = parse_event(event_name);

  // The record is looked up only among the signed-on person's own; a link naming another
  // person's record, or no record at all, finds nothing.
  std::optional<data::Record> record;
  // Without all three parts no query runs, and the page reports the record as not found.
  if (event.type && event.time && event.row)
    record = find_record(ctx.db(), *event.type, ctx.session.text("OrganisationID"), ctx.session.text("PersonID"),
                         *event.time, *event.row);

  frame::Writer w(ctx);
  frame::page_head(w);
  frame::banner(w, "QuickView " + std::string(type_word));
  w.line(1, "<P><FONT FACE=\"Arial\" SIZE=\"2\">");
  if (event.type) w.text(2, "<IMG SRC=\"", event.type->image, "\" ALIGN=\"LEFT\">");
  else w.text(2, "");
  w.line(0, "To view the previous page with the list of records, click <A HREF=\"javascript:history.back()\">here</A>.");
  w.line(1, "</FONT></P>");
  w.line(1, "<BR>");
  if (!record) {
    frame::info_message(w, "The record could not be found.");
    frame::footer(w);
    return;
  }

  w.line(1, "<TABLE BORDER=0 CELLPADDING=2 CELLSPACING=0 WIDTH=100%>");
  w.line(2, "<THEAD>");
  w.line(3, "<TR>");
  w.line(4, "<TH ALIGN=\"LEFT\" WIDTH=10%><FONT FACE=\"Arial\" SIZE=\"2\">Field ID:</FONT></TH>");
  w.line(4, "<TH ALIGN=\"LEFT\" WIDTH=30%><FONT FACE=\"Arial\" SIZE=\"2\">Field Name:</FONT></TH>");
  w.line(4, "<TH ALIGN=\"LEFT\" WIDTH=60%><FONT FACE=\"Arial\" SIZE=\"2\">Value:</FONT></TH>");
  w.line(3, "</TR>");
  w.line(2, "</THEAD>");
  w.line(2, "<TBODY>");
  // Fields follow the column order of SELECT *; Field ID counts from 1 and every second row is
  // shaded.
  for (std::size_t i = 0; i < record->size(); ++i) {
    w.line(3, "<TR", Html(i % 2 == 1 ? " BGCOLOR=\"FFFFF0\" " : ""), ">");
    w.line(4, "<TD><FONT FACE=\"Arial\" SIZE=\"2\">", static_cast<std::int64_t>(i + 1), "</FONT></TD>");
    w.line(4, "<TD><FONT FACE=\"Arial\" SIZE=\"2\">", record->name(i), "</FONT></TD>");
    // A record exists only when event.type was set, so its code can be used here for the labels.
    w.line(4, "<TD><FONT FACE=\"Arial\" SIZE=\"2\" COLOR=\"blue\">", value_text(event.type->code, *record, i),
           "</FONT></TD>");
    w.line(3, "</TR>");
  }
  w.line(2, "</TBODY>");
  w.line(1, "</TABLE>");
  frame::footer(w);
}

}  // namespace corvane::quickview
