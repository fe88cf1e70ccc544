// The advanced search: the form of one directory kind and the page of its results.
#include <string>

#include "directory/directory.h"
#include "frame/page_frame.h"
#include "host/dispatch.h"

namespace corvane::directory {
namespace {

using frame::Writer;
using host::URLFor;

// The form and the reading of a post both build their control names here, so the two always agree;
// the prefix "txt" with the Surname field gives "txtSurname".
std::string control_name(std::string_view prefix, const Field& field) {
  std::string name(prefix);
  name += field.name;
  return name;
}

// One row per field in the order of kFields, each with a match-mode list and a text box sized from
// the field catalogue. The option values are the integers of MatchMode (0, 1, 2), which are the
// values parse_match_mode reads back.
void criteria_table(Writer& w) {
  w.line(1, "<TABLE BORDER=0 CELLPADDING=2 CELLSPACING=0 WIDTH=100%>");
  w.line(2, "<THEAD>");
  w.line(3, "<TR>");
  w.line(4, "<TH WIDTH=20% ALIGN=\"LEFT\"><FONT FACE=\"Arial\" SIZE=\"2\">Field:</FONT></TH>");
  w.line(4, "<TH WIDTH=10%></TH>");
  w.line(4, "<TH WIDTH=70% ALIGN=\"LEFT\"><FONT FACE=\"Arial\" SIZE=\"2\">Value:</FONT></TH>");
  w.line(3, "</TR>");
  w.line(2, "</THEAD>");
  w.line(2, "<TBODY>");
  for (const Field& field : kFields) {
    w.line(3, "<TR>");
    w.line(4, "<TD><FONT FACE=\"Arial\" SIZE=\"2\">", field.label, ":</FONT></TD>");
    w.line(4, "<TD><SELECT NAME=\"", control_name("SearchType", field), "\">");
    for (const MatchModeOption& option : kMatchModes)
      w.line(5, "<OPTION VALUE=\"", static_cast<int>(option.mode), "\">", option.text, "</OPTION>");
    w.line(4, "</SELECT></TD>");
    w.line(4, "<TD><INPUT TYPE=\"TEXT\" NAME=\"", control_name("txt", field), "\" SIZE=\"", field.size,
           "\" MAXLENGTH=\"", field.max_length, "\"></TD>");
    w.line(3, "</TR>");
  }
  w.line(2, "</TBODY>");
  w.line(1, "</TABLE>");
}

// The filled-in text boxes, in the fixed order of the criteria.
std::vector<Criterion> posted_criteria(const host::Form& form) {
  std::vector<Criterion> criteria;
  // Walking kDetailOrder rather than kFields puts the names first in the criteria, and so in the
  // AND terms of the query. Empty boxes are skipped, so two filled boxes give two criteria.
  for (std::size_t position : kDetailOrder) {
    const Field& field = kFields[position];
    std::string value = form(control_name("txt", field));
    if (value.empty()) continue;
    criteria.push_back({&field, parse_match_mode(form(control_name("SearchType", field))), std::move(value)});
  }
  return criteria;
}

std::string no_results_message(const Kind& kind) {
  std::string message = "There are no ";
  message += kind.plural;
  message += " meeting your search criteria for ";
  message += kind.scope_words;
  message += '.';
  return message;
}

}  // namespace

void DirectorySearch_UserEvent(host::Context& ctx, std::string_view event) {
  Writer w(ctx);
  frame::page_head(w);
  frame::banner(w, "Directory Search");
  // The navigation is written before the kind is checked, so a page for an unknown name still
  // offers the kind links.
  navigation_block(w, {DirectoryPage::search_form, event});
  if (find_kind(event) == nullptr) {
    unknown_kind_message(w, event);
    frame::footer(w);
    return;
  }
  w.line(1, "<FORM NAME=\"InputForm\"  METHOD=\"POST\" ACTION=\"", URLFor("DirectorySearch", "OnSubmit"), "\">");
  // The kind name goes back exactly as received; find_kind ignores letter case when the post is
  // read.
  w.line(1, "<INPUT TYPE=\"HIDDEN\" NAME=\"PersonTypeID\" VALUE=\"", event, "\">");
  w.line(1, "<P ALIGN=\"RIGHT\">");
  w.line(2, "<INPUT TYPE=\"SUBMIT\" VALUE=\"Search\" NAME=\"btnSearch\">");
  w.line(2, "<INPUT TYPE=\"SUBMIT\" VALUE=\"Cancel\" NAME=\"btnCancel\">");
  w.line(1, "</P>");
  frame::intro(w, "PERSON SEARCH.PNG",
               frame::Html("Specify the search criteria required.  This will include any records meeting the search "
                           "criteria:<BR><IMG SRC=\"Resources/IMGS/PERSON INFO.PNG\">"));
  criteria_table(w);
  w.line(1, "</FORM>");
  frame::footer(w);
}

void DirectorySearch_OnSubmit(host::Context& ctx) {
  const host::Form& form = ctx.form();
  const std::string kind_name = form("PersonTypeID");
  // Any submit other than Search, such as Cancel, goes to the home page before the boxes are read.
  if (form("btnSearch").empty()) {
    ctx.redirect(URLFor("Home"));
    return;
  }
  const std::vector<Criterion> criteria = posted_criteria(form);
  // A post with every box empty returns to the form of the same kind instead of listing every
  // person.
  if (criteria.empty()) {
    ctx.redirect(URLFor("DirectorySearch", kind_name));
    return;
  }

  const Kind* kind = find_kind(kind_name);
  std::vector<data::Record> persons;
  // For an unknown kind no query runs, so the count shown is zero and only the unknown-kind
  // message follows.
  if (kind != nullptr) persons = find_persons(ctx.db(), *kind, ctx.session.text("OrganisationID"), criteria);

  Writer w(ctx);
  frame::page_head(w);
  frame::banner(w, "Search Results");
  navigation_block(w, {DirectoryPage::search_results, kind_name, {}, {}, persons.size()});
  w.line(1, "<P>");
  if (kind == nullptr) {
    unknown_kind_message(w, kind_name);
  } else if (persons.empty()) {
    frame::info_message(w, no_results_message(*kind));
  }
  for (const data::Record& person : persons) person_block(w, person);
  w.line(1, "</P>");
  frame::footer(w);
}

}  // namespace corvane::directory
