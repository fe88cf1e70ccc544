#include "host/dispatch.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <exception>
#include <memory>
#include <vector>

#include "data/codes.h"
#include "data/logging.h"
#include "data/text.h"
#include "host/indentation.h"

namespace corvane::host {
namespace {

std::span<const WebItem> web_items;

// The three handlers of a web item write pages of their own kinds and sizes.
enum class HandlerKind : std::size_t { respond, user_event, submit };

// The size of the last page that each handler of a web item wrote, kept beside the table
// of web items row for row. A response reserves that much (and a little more) before its
// handler runs, so that a page is written into one buffer instead of one that grows and
// is copied again and again. Requests of one item run at once on several workers: the
// sizes are relaxed atomics, as any recent size serves.
struct PageSizes {
  std::array<std::atomic<std::size_t>, 3> last{};
};
std::unique_ptr<PageSizes[]> page_sizes;

std::atomic<std::size_t>& last_page_size(const WebItem& item, HandlerKind kind) {
  return page_sizes[static_cast<std::size_t>(&item - web_items.data())].last[static_cast<std::size_t>(kind)];
}

// Room for the page: its last size and an eighth more, as the next page of the kind may
// hold a few more rows.
std::size_t page_reserve(std::size_t last_size) { return last_size + last_size / 8; }

// Characters that may stand in the event as they are: ASCII letters and digits and a few
// marks. '+' stays so that it arrives as a blank; everything that could end an attribute,
// start an entity or a fragment is encoded. A table, as every link of a page goes through it.
constexpr std::array<bool, 256> event_characters_kept() {
  std::array<bool, 256> kept{};
  for (unsigned char c = '0'; c <= '9'; ++c) kept[c] = true;
  for (unsigned char c = 'A'; c <= 'Z'; ++c) kept[c] = true;
  for (unsigned char c = 'a'; c <= 'z'; ++c) kept[c] = true;
  for (unsigned char c : std::string_view("+-_.~!*(),;:@/$={}")) kept[c] = true;
  return kept;
}

inline constexpr std::array<bool, 256> kKeptInEvent = event_characters_kept();


}  // namespace

Failure::Failure(long number, std::string source, std::string description, std::string stage)
    : std::runtime_error(description),
      number_(number),
      source_(std::move(source)),
      description_(std::move(description)),
      stage_(std::move(stage)) {}

Failure Failure::from(const data::DbError& error, std::string stage) {
  return Failure(error.number(), error.source(), error.description(), std::move(stage));
}

std::string error_text(long number, std::string_view source, std::string_view description,
                       std::string_view stage) {
  std::string text = "Error Code: ";
  text += std::to_string(number);
  text += "<BR>Source: ";
  text += source;
  text += "<BR><BR>Description: ";
  text += description;
  text += stage;
  return text;
}

std::string encode_event(std::string_view event) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(event.size());
  for (char ch : event) {
    auto c = static_cast<unsigned char>(ch);
    if (kKeptInEvent[c]) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string URLFor(std::string_view item, std::string_view event) {
  std::string url = "corvane?WCI=";
  url += item;
  if (!event.empty()) {
    url += "&WCE=";
    url += encode_event(event);
  }
  return url;
}

void install_web_items(std::span<const WebItem> items) {
  web_items = items;
  page_sizes = std::make_unique<PageSizes[]>(items.size());
}

const WebItem* find_web_item(std::string_view name) {
  auto it = std::find_if(web_items.begin(), web_items.end(),
                         [name](const WebItem& item) { return data::same_text(item.name, name); });
  return it == web_items.end() ? nullptr : &*it;
}

void WebClass_Start(Context& context) {
  switch_indentation_on();
  context.request.item = "Welcome";
  context.request.event.reset();
  dispatch(context);
}

void dispatch(Context& context) {
  const WebItem* item = find_web_item(context.request.item);
  if (item == nullptr) return;

  const std::optional<std::string>& event = context.request.event;
  bool submit = event && *event == "OnSubmit" && item->on_submit != nullptr;
  bool has_handler = !event ? item->respond != nullptr : submit || item->user_event != nullptr;
  if (!has_handler) return;

  if (item->guard != Guard::open && context.session.empty("PersonID")) {
    context.redirect(URLFor("Inactive"));
    return;
  }
  // A person who must choose a new password gets no further until the change is made.
  if (item->guard == Guard::signed_on && context.session.flag("PwdMustChange")) {
    context.redirect(URLFor("LogonPwdMustChange"));
    return;
  }

  const HandlerKind kind = !event ? HandlerKind::respond : submit ? HandlerKind::submit : HandlerKind::user_event;
  std::atomic<std::size_t>& last_size = last_page_size(*item, kind);
  context.response.reserve(page_reserve(last_size.load(std::memory_order_relaxed)));

  // The one error trap: whatever a handler throws ends on the error page with its text.
  std::string text;
  try {
    switch (kind) {
      case HandlerKind::respond: item->respond(context); break;
      case HandlerKind::submit: item->on_submit(context); break;
      case HandlerKind::user_event: item->user_event(context, *event); break;
    }
    // A redirect writes no page, and its empty body says nothing of the next page's size.
    if (!context.response.redirected()) last_size.store(context.response.body().size(), std::memory_order_relaxed);
    return;
  } catch (const Failure& failure) {
    text = error_text(failure.number(), failure.source(), failure.description(), failure.stage());
  } catch (const data::DbError& error) {
    text = error_text(error.number(), error.source(), error.description());
  } catch (const std::exception& error) {
    text = error_text(data::kInvalidProcedureCall, "Corvane", error.what());
  }
  // The person sees the error page; the operator gets a line that finds the request. The
  // event is left out, as it may carry what the person typed.
  std::string line = "corvane: page ";
  line += item->name;
  line += " (";
  line += context.request.method;
  line += " /corvane from ";
  line += context.request.remote_address;
  line += ") failed: ";
  for (std::string_view rest = text; !rest.empty();) {
    const auto br = rest.find("<BR>");
    line += rest.substr(0, br);
    if (br == std::string_view::npos) break;
    line += ' ';
    rest.remove_prefix(br + 4);
  }
  data::log_error(line);
  context.redirect(URLFor("SysError", text));
}

}  // namespace corvane::host
