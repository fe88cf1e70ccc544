// The letter list: the people of one kind whose surname or display name begins with a letter.
#include <string>

#include "data/text.h"
#include "directory/directory.h"
#include "frame/page_frame.h"
#include "host/dispatch.h"

namespace corvane::directory {
namespace {

using frame::Writer;

struct KindAndLetter {
  std::string_view kind;
  std::string_view letter;
};

// Links write "Kind+Letter", which arrives as "Kind Letter".
KindAndLetter split_event(std::string_view event) { return {data::word(event, 0), data::word(event, 1)}; }

void no_persons_message(Writer& w, const Kind& kind, std::string_view letter) {
  w.line(0, "<P><IMG SRC=\"Resources/IMGS/MSG INFORMATION.PNG\" ALIGN=\"LEFT\"><B><I>There are no ", kind.plural,
         " in '", letter, "' for ", kind.scope_words, ".</I></B></P>");
}

// An event without a letter is not made by any link of these pages; it asks for a letter
// rather than listing everybody.
void no_letter_message(Writer& w, const Kind& kind) {
  std::string message = "Please choose a letter to list the ";
  message += kind.plural;
  message += '.';
  frame::info_message(w, message);
}

}  // namespace

void Directory_UserEvent(host::Context& ctx, std::string_view event) {
  ctx.redirect(host::URLFor("DirectoryResults", event));
}

void DirectoryResults_UserEvent(host::Context& ctx, std::string_view event) {
  const auto [kind_name, letter] = split_event(event);
  const Kind* kind = find_kind(kind_name);
  std::vector<data::Record> persons;
  if (kind != nullptr && !letter.empty())
    persons = persons_by_letter(ctx.db(), *kind, ctx.session.text("OrganisationID"), letter);

  Writer w(ctx);
  frame::page_head(w);
  frame::banner(w, "Directory");
  navigation_block(w, {DirectoryPage::letter_list, kind_name, letter, event, persons.size()});
  w.line(1, "<P>");
  if (kind == nullptr)
    unknown_kind_message(w, kind_name);
  else if (letter.empty())
    no_letter_message(w, *kind);
  else if (persons.empty())
    no_persons_message(w, *kind, letter);
  for (const data::Record& person : persons) person_block(w, person);
  w.line(1, "</P>");
  frame::footer(w);
}

}  // namespace corvane::directory
