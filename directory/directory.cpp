/*
 * Writes the HTML of the directory pages: the navigation block of kind links, letter buttons and
 * an advanced-search cell, and the table of one person's details. It also reads a posted match
 * mode and turns a search value into a LIKE pattern. navigation_block draws the bar, the kind
 * line, the letter line and the search cell in that order, and each part reads the same
 * NavigationState. Whether the page is the letter list or the search form decides where links lead
 * and which one is emphasised. Events join a kind and a letter with '+', as in "Users+A".
 */
#include "directory/directory.h"


#include <algorithm>
#include <cctype>
#include <charconv>

#include "data/text.h"
#include "frame/page_frame.h"
#include "host/dispatch.h"

namespace corvane::directory {
namespace {

using frame::Html;
using frame::Writer;
using host::URLFor;

inline constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Where a kind link leads: the search form keeps to searching, the letter list keeps the
// current letter.
frame::Link kind_link(const NavigationState& state, const Kind& kind) {
  // Off the letter list the link opens the search form for the kind. On the letter list the event
  // keeps the current letter: kind "Contacts" on letter "M" gives "Contacts+M".
  if (state.page != DirectoryPage::letter_list) return frame::Link("DirectorySearch", kind.name, kind.link_label);
  std::string event(kind.name);
  event += '+';
  event += state.letter;
  return frame::Link("Directory", event, kind.link_label);
}

void kind_line(Writer& w, const NavigationState& state) {
  w.text(1, "&nbsp;&nbsp;");
  for (const Kind& kind : kKinds) {
    // A kind with an empty link label gets no link here, though find_kind still finds it.
    if (kind.link_label.empty()) continue;
    const frame::Link link = kind_link(state, kind);
    // The kind the state names is drawn bold and italic; the others are plain.
    if (data::same_text(kind.name, state.kind))
      w.text(0, "<B><I><IMG SRC=\"Resources/IMGS/Next.PNG\" ALIGN=\"MIDDLE\">", link, "</I></B>&nbsp;&nbsp;");
    else
      w.text(0, "<IMG SRC=\"Resources/IMGS/Next.PNG\" ALIGN=\"MIDDLE\">", link, "&nbsp;&nbsp;");
  }
  w.blank();
}

void letter_line(Writer& w, const NavigationState& state) {
  w.text(1, "&nbsp;&nbsp;&nbsp;");
  // kLetters is a string_view, so the loop visits exactly the 26 letters and no terminator.
  for (char letter : kLetters) {
    const std::string_view button(&letter, 1);
    std::string event(state.kind);
    event += '+';
    event += letter;
    // A letter is current only on the letter list. Its button then gets a border of 2 instead of
    // 0.
    const bool current = state.page == DirectoryPage::letter_list && data::same_text(button, state.letter);
    // The letters are the page's own: the button's markup needs no escaping.
    std::string button_image = "<IMG SRC=\"Resources/IMGS/";
    button_image += letter;
    button_image += ".PNG\" ALT=\"";
    button_image += letter;
    button_image += current ? " Button\" BORDER=\"2\" ALIGN=\"MIDDLE\">" : " Button\" BORDER=\"0\" ALIGN=\"MIDDLE\">";
    w.text(0, frame::Link("Directory", event, Html(std::move(button_image))));
  }
  w.blank();
}

void advanced_search_cell(Writer& w, const NavigationState& state) {
  const frame::Link link("DirectorySearch", state.kind, "Advanced Search");
  w.line(1, "<TABLE BORDER=0 CELLPADDING=2 CELLSPACING=0 WIDTH=100%>");
  w.line(2, "<TR>");
  w.line(3, "<TD ALIGN=\"RIGHT\"><FONT FACE=\"Arial\" SIZE=\"2\">");
  // The count line appears only when the state carries a count.
  if (state.count) w.line(4, "Number of matching records: ", *state.count, "&nbsp;&nbsp;");
  // On the search form the link is emphasised as the current page; on the letter list it is plain.
  if (state.page == DirectoryPage::letter_list)
    w.line(4, link);
  else
    w.line(4, "<B><I>", link, "</I></B>");
  w.line(3, "</FONT></TD>");
  w.line(2, "</TR>");
  w.line(1, "</TABLE>");
}

// A column whose text is empty counts as having no value.
bool has_value(const data::Record& person, std::string_view column) { return !person.text(column).empty(); }

}  // namespace

const Kind* find_kind(std::string_view name) {
  auto it = std::ranges::find_if(kKinds, [name](const Kind& kind) { return data::same_text(kind.name, name); });
  return it == std::end(kKinds) ? nullptr : &*it;
}

// Trims spaces, then parses the whole remainder as an integer and returns the listed mode with
// that number, so " 2 " is read as 2. Blank text, trailing characters or a number no mode has all
// give begins_with.
MatchMode parse_match_mode(std::string_view posted) {
  const auto first = posted.find_first_not_of(' ');
  const auto last = posted.find_last_not_of(' ');
  if (first == std::string_view::npos) return MatchMode::begins_with;
  // last is found whenever first is, so the length here cannot underflow.
  posted = posted.substr(first, last - first + 1);
  int number = -1;
  auto [end, error] = std::from_chars(posted.data(), posted.data() + posted.size(), number);
  if (error != std::errc{} || end != posted.data() + posted.size()) return MatchMode::begins_with;
  for (const MatchModeOption& option : kMatchModes)
    if (static_cast<int>(option.mode) == number) return option.mode;
  return MatchMode::begins_with;
}

// For value "abc": begins_with gives "abc%", ends_with gives "%abc", and every other mode gives
// "%abc%". The value passes through data::like_escape first.
std::string like_pattern(std::string_view value, MatchMode mode) {
  std::string pattern;
  if (mode != MatchMode::begins_with) pattern += '%';
  pattern += data::like_escape(value);
  if (mode != MatchMode::ends_with) pattern += '%';
  return pattern;
}

void navigation_block(Writer& w, const NavigationState& state) {
  std::string directory_event;
  frame::NavStyle directory_style = frame::NavStyle::current;
  // On the letter list the Directory entry repeats the page's own event and is plain. Elsewhere it
  // leads to the kind's letter A and is marked current.
  if (state.page == DirectoryPage::letter_list) {
    directory_event = state.event;
    directory_style = frame::NavStyle::plain;
  } else {
    directory_event = state.kind;
    directory_event += "+A";
  }
  frame::navigation_bar(
      w, {{"Logoff", "Logoff"}, {"Home", "Home"}, {"Directory", "Directory", directory_event, directory_style}});
  w.blank();
  kind_line(w, state);
  w.line(1, "<HR>");
  letter_line(w, state);
  w.line(1, "<HR>");
  advanced_search_cell(w, state);
}

void person_block(Writer& w, const data::Record& person) {
  w.line(1, "<TABLE BORDER=0 CELLPADDING=2 CELLSPACING=0 WIDTH=100%>");
  w.line(2, "<TBODY>");
  w.line(3, "<TR BGCOLOR=\"0000FF\">");
  w.line(4, "<TD><B><I><FONT COLOR=\"FFFFFF\" FACE=\"Arial\" SIZE=\"2\">");
  w.text(5, "<IMG SRC=\"Resources/IMGS/PEOPLE.PNG\" ALIGN=\"LEFT\">");
  // A person without a surname (a shared mailbox, a meeting room) is known by its display name.
  if (has_value(person, "Surname"))
    w.line(0, person.text("Surname"), ",<BR>", person.text("Given Name"), " ", person.text("Initials"));
  else
    w.line(0, person.text("Display Name"));
  w.line(4, "</FONT></I></B></TD>");
  w.line(3, "</TR>");
  w.line(2, "</TBODY>");
  w.line(1, "</TABLE>");

  w.line(1, "<TABLE BORDER=0 CELLPADDING=2 CELLSPACING=0 WIDTH=99%>");
  w.line(2, "<THEAD>");
  w.line(3, "<TR>");
  w.line(4, "<TH WIDTH=10%></TH>");
  w.line(4, "<TH WIDTH=20%></TH>");
  w.line(4, "<TH WIDTH=70%></TH>");
  w.line(3, "</TR>");
  w.line(2, "</THEAD>");
  w.line(2, "<TBODY>");
  // Only fields with a value are counted, so the shading follows the rows actually shown: the
  // first is plain, the second shaded.
  int written = 0;
  // kDetailOrder holds indices into kFields in the order the rows are shown.
  for (std::size_t position : kDetailOrder) {
    const Field& field = kFields[position];
    const std::string value = person.text(field.column);
    if (value.empty()) continue;
    ++written;
    // Every second row of a person is shaded; the count starts again with each person.
    w.line(3, written % 2 == 0 ? Html("<TR BGCOLOR=\"FFFFF0\" >") : Html("<TR>"));
    w.line(4, "<TD></TD>");
    w.line(4, "<TD><FONT FACE=\"Arial\" SIZE=\"2\">", field.label, ":</FONT></TD>");
    w.line(4, "<TD><FONT FACE=\"Arial\" SIZE=\"2\">", value, "</FONT></TD>");
    w.line(3, "</TR>");
  }
  w.line(2, "</TBODY>");
  w.line(1, "</TABLE>");
}

void unknown_kind_message(Writer& w, std::string_view kind) {
  w.line(0, "<P><IMG SRC=\"Resources/IMGS/MSG INFORMATION.PNG\" ALIGN=\"LEFT\"><B><I>The directory has no kind '", kind,
         "'.  Please choose Administrators, Contacts or Users.</I></B></P>");
}

}  // namespace corvane::directory
