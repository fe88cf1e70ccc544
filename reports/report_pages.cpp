// The way from the home page to a task list: the record types, the primary groupings of
// one record type, and the grouping tree of one primary grouping. These pages read the
// profile only; none of them touches the database.
#include "data/text.h"
#include "frame/global.h"
#include "frame/page_frame.h"
#include "host/dispatch.h"
#include "reports/catalogue.h"
#include "reports/reports.h"
#include "reports/tasks.h"

namespace corvane::reports {
namespace {

using frame::NavStyle;
using frame::Writer;
using host::URLFor;

// Shared by the record-type page, the grouping choice and the grouping tree, so all three pages
// open with the same instruction.
inline constexpr std::string_view kChooseSentence =
    "Please select the type of Scheduled Report you would like to create, modify, or delete.";
// Begins with two blanks because every page writes it straight after kChooseSentence, on the same
// line.
inline constexpr std::string_view kRedirectSentence = "  You will be redirected to the reports Property page.";

// The session's ProfileConfiguration text, which goes to fnProfileFlag and to the grouping lists
// to decide which record types and groupings this person sees.
std::string configuration_of(const host::Context& ctx) { return ctx.session.text("ProfileConfiguration"); }

// A record type's picture and its link, as the lists of record types write them.
void record_type_link(Writer& w, int depth, std::string_view prefix, const RecordTypeRow& type,
                      std::string_view item, std::string_view suffix) {
  // The type's label is used twice: as the event in the link's URL, and as the link text after the
  // picture.
  w.line(depth, frame::Html(prefix), "<IMG SRC=\"", type.picture, "\" ALIGN=\"MIDDLE\">&nbsp;&nbsp;<A HREF = \"",
         URLFor(item, type.label), "\">", type.label, "</A>", frame::Html(suffix));
}

// Writes the Archive section as one table row with a cell for every record type that
// report_record_types returns, each linking to ArchiveCurrent with the type's label; no profile
// flag is tested here, unlike the list on the home page.
void archive_block(Writer& w) {
  w.line(1, "<UL>");
  w.line(2, "<LI><IMG SRC=\"Resources/IMGS/CABINET.PNG\" ALIGN=\"MIDDLE\">&nbsp;&nbsp;Archive");
  w.line(2, "<UL>");
  w.line(3, "<TABLE BORDER=\"0\" WIDTH=\"80%\">");
  w.line(4, "<TR>");
  for (const RecordTypeRow& type : report_record_types())
    record_type_link(w, 5, "<TD ALIGN=\"LEFT\"><FONT FACE=\"Arial\" SIZE=\"2\">", type, "ArchiveCurrent",
                     "</FONT></TD>");
  w.line(4, "</TR>");
  w.line(3, "</TABLE>");
  w.line(2, "</UL>");
  w.line(1, "</UL>");
}

}  // namespace

// Lists the record types this person may report on, each linking back to the Report item with its
// label as the event, and then writes the archive block.
void Report_Respond(host::Context& ctx) {
  const std::string configuration = configuration_of(ctx);
  Writer w(ctx);
  frame::page_head(w);
  frame::banner(w, "Report");
  frame::navigation_bar(w, {{"Logoff", "Logoff"}, {"Home", "Home"}, {"Report", "Report", {}, NavStyle::current}});
  w.end_line();
  w.line(1, "<P>");
  w.line(2, "<IMG SRC=\"Resources/IMGS/FOLDER DOCUMENT.PNG\" ALIGN=\"LEFT\">", kChooseSentence, kRedirectSentence);
  w.line(2, "<BR>");
  w.line(2, "<UL>");
  for (const RecordTypeRow& type : report_record_types()) {
    // A type is listed only when fnProfileFlag accepts its access flag, with argument 1, against
    // the session's configuration; ReportGroupBy_OnSubmit applies the same test before it leads
    // back here.
    if (frame::fnProfileFlag(type.access_flag(), 1, configuration))
      record_type_link(w, 3, "<LI>", type, "Report", "</LI>");
  }
  w.line(2, "</UL>");
  w.line(1, "</P>");
  archive_block(w);
  frame::footer(w);
}

void Report_UserEvent(host::Context& ctx, std::string_view event) {
  // The event is a record type's label from the home page's links; a label that
  // find_report_record_type does not know sends the browser back to the home page instead of
  // drawing an empty form.
  const RecordTypeRow* type = find_report_record_type(event);
  if (type == nullptr) {
    ctx.redirect(URLFor("Report"));
    return;
  }
  const std::string configuration = configuration_of(ctx);
  // Copied into a string because it is joined with other text for the banner, the navigation entry
  // and the caption of the form row.
  const std::string label(type->label);
  Writer w(ctx);
  frame::page_head(w);
  frame::banner(w, label);
  frame::navigation_bar(w, {{"Logoff", "Logoff"},
                            {"Home", "Home"},
                            {"Report", "Report"},
                            {label, "Report", label, NavStyle::current}});
  w.end_line();
  w.line(1, "<FORM METHOD=\"POST\" ACTION=\"", URLFor("Report", "OnSubmit"), "\">");
  submit_buttons(w, {{"Apply", "btnApply"}, {"Close", "btnClose"}});
  w.line(2, "<P><IMG SRC=\"", type->picture, "\" ALIGN=\"LEFT\">", kChooseSentence, kRedirectSentence);
  w.line(2, "Report documents already created, are available in the <B><I><A HREF = \"",
         URLFor("ArchiveCurrent", label), "\">ARCHIVE</A></I></B></P>");
  form_table_head(w, {"20%", "80%"});
  form_row_begin(w, label + " Report:");
  w.line(6, "<SELECT SIZE=\"1\" NAME=\"ReportType\">");
  // report_page_choices gives the type's groupings that the configuration allows; each option's
  // value is the class_id of the type and grouping, which Report_OnSubmit parses again.
  for (const Grouping* grouping : report_page_choices(*type, configuration)) {
    const std::string id = class_id(*type, *grouping);
    // The grouping named exactly "by Chargee" is marked SELECTED so it is preselected; when there
    // is no such grouping, the browser shows the first option.
    if (grouping->name == "by Chargee") {
      w.line(7, "<OPTION VALUE=", id, " SELECTED>", grouping->name);
      continue;
    }
    w.line(7, "<OPTION VALUE=", id, ">", grouping->name);
  }
  w.line(6, "</SELECT>");
  form_row_end(w);
  form_table_end(w);
  w.line(1, "</FORM>");
  frame::footer(w);
}

void Report_OnSubmit(host::Context& ctx) {
  // The class identifier of the chosen grouping, trimmed of surrounding blanks before it is
  // checked, so a padded value still parses.
  const std::string report_type(data::trim(ctx.form()("ReportType")));
  // Only an identifier goes on to the grouping tree; anything else returns to the start.
  if (report_type.empty() || !parse_class_id(report_type)) {
    ctx.redirect(URLFor("Report"));
    return;
  }
  // Only the Apply button goes on, with the identifier as the ReportGroupBy event; Close, or any
  // other post, returns to the home page.
  if (data::same_text(ctx.form()("btnApply"), "Apply")) {
    ctx.redirect(URLFor("ReportGroupBy", report_type));
    return;
  }
  ctx.redirect(URLFor("Report"));
}

void ReportGroupBy_UserEvent(host::Context& ctx, std::string_view event) {
  // The event is the class identifier chosen on the previous page; when it does not parse, or its
  // digits name no record type, the home page is shown again.
  const std::optional<ClassId> id = parse_class_id(event);
  const RecordTypeRow* type = id ? record_type_of_id(id->digits) : nullptr;
  if (type == nullptr) {
    ctx.redirect(URLFor("Report"));
    return;
  }
  const std::string label(type->label);
  // The name of the chosen grouping, taken from the identifier's digits and shown as the last
  // navigation entry.
  const std::string grouping = fnRptGroupByName(id->digits);
  Writer w(ctx);
  frame::page_head(w);
  frame::banner(w, "Group Report...");
  frame::navigation_bar(w, {{"Logoff", "Logoff"},
                            {"Home", "Home"},
                            {"Report", "Report"},
                            {label, "Report", label},
                            {grouping, "ReportGroupBy", id->digits, NavStyle::current}});
  w.end_line();
  task_form_head(w, "ReportGroupBy", *id);
  submit_buttons(w, {{"Close", "btnClose"}});
  w.line(2, "<P><IMG SRC=\"", type->picture, "\" ALIGN=\"LEFT\">", kChooseSentence, kRedirectSentence, "</P>");
  w.line(2, "<BR>");
  // The tree is drawn at depth 2 inside the form, for the record type and the grouping in the
  // identifier, filtered by the session's profile configuration.
  write_grouping_tree(w, 2, *type, id->digits, configuration_of(ctx));
  w.line(1, "</FORM>");
  frame::footer(w);
}

void ReportGroupBy_OnSubmit(host::Context& ctx) {
  // ObjectClassID is the posted class identifier; the handler leads back to the record type's page
  // only when its digits name a known type whose profile flag still passes.
  const std::optional<ClassId> id = parse_class_id(ctx.form()("ObjectClassID"));
  const RecordTypeRow* type = id ? record_type_of_id(id->digits) : nullptr;
  if (type == nullptr || !frame::fnProfileFlag(type->access_flag(), 1, configuration_of(ctx))) return;
  ctx.redirect(URLFor("Report", type->label));
}

}  // namespace corvane::reports
