#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "frame/writer.h"

namespace corvane::frame {

// Everything of the page head up to the title; a page with a script writes it next and
// then calls begin_body.
void begin_page(Writer& w);
// "</HEAD>" and the body tag.
void begin_body(Writer& w, std::string_view body_tag = "<BODY>");
// The head and the plain body tag of a page without a script.
void page_head(Writer& w);

// The script of a page that goes to another page after a delay (Welcome, Inactive,
// Logoff): its body tag is "<BODY ONLOAD=\"subIntervalStart()\">".
void redirect_timer_script(Writer& w, int milliseconds, std::string_view item);
inline constexpr std::string_view kTimerBodyTag = "<BODY ONLOAD=\"subIntervalStart()\">";

// The opening and closing lines of a page's script block.
void script_begin(Writer& w);
void script_end(Writer& w);

void banner(Writer& w, std::string_view heading);

enum class NavStyle {
  plain,
  current,        // the whole entry in bold italic
  current_inner,  // the arrow outside, the link in bold italic
};

struct NavEntry {
  std::string_view label;
  std::string_view item;
  std::string event = {};
  NavStyle style = NavStyle::plain;
};

// The navigation bar; it ends with "</FONT>" and no line end. Pages with a bar of their
// own (the property pages of a report task) give it as the second row, written below a
// rule and two blanks; the settings pages add a third, on a new line after five blanks.
void navigation_bar(Writer& w, std::initializer_list<NavEntry> entries);
void navigation_bar(Writer& w, std::span<const NavEntry> entries, std::span<const NavEntry> second_row = {},
                    std::span<const NavEntry> third_row = {});

enum class IntroEnd { own_line, same_line };

// The intro paragraph: icon and sentence (the sentence is the page's own markup).
void intro(Writer& w, std::string_view icon, const Html& sentence, IntroEnd end = IntroEnd::own_line);

// The information paragraph of an empty result.
void info_message(Writer& w, std::string_view message);
// The same with a message that is the page's own markup around escaped values.
void info_message(Writer& w, const Html& message);

void footer(Writer& w);

}  // namespace corvane::frame
