#pragma once

#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "data/database.h"
#include "host/context.h"

namespace corvane::host {

using RespondHandler = void (*)(Context&);
using UserEventHandler = void (*)(Context&, std::string_view event);
using SubmitHandler = void (*)(Context&);

// open: no sign-on needed. signed_on: a signed-on person, who is sent to the forced password
// change while one is pending. signed_on_change_pending: a signed-on person, even with a
// change pending (the forced change itself and the log-off).
enum class Guard { open, signed_on, signed_on_change_pending };

// One web item: its name as it appears in URLs and its three handlers (any may be absent).
struct WebItem {
  std::string_view name;
  Guard guard = Guard::signed_on;
  RespondHandler respond = nullptr;
  UserEventHandler user_event = nullptr;
  SubmitHandler on_submit = nullptr;
};

// A failure that ends a handler on the error page: the three parts of the error text and
// the label of the step that failed, if the handler names one.
class Failure : public std::runtime_error {
 public:
  Failure(long number, std::string source, std::string description, std::string stage = {});
  static Failure from(const data::DbError& error, std::string stage = {});
  long number() const { return number_; }
  const std::string& source() const { return source_; }
  const std::string& description() const { return description_; }
  const std::string& stage() const { return stage_; }

 private:
  long number_;
  std::string source_;
  std::string description_;
  std::string stage_;
};

// "Error Code: n<BR>Source: s<BR><BR>Description: d" followed by the stage label.
std::string error_text(long number, std::string_view source, std::string_view description,
                       std::string_view stage = {});

// A relative URL that raises the event on the item: corvane?WCI=Item&WCE=Event. The event is
// encoded so that the URL holds no blank or double quote; a '+' is kept, so it arrives as a
// blank, and words appended with '+' arrive as part of the event.
std::string URLFor(std::string_view item, std::string_view event = {});
// Encodes an event name for the query string as URLFor does.
std::string encode_event(std::string_view event);

// The table of web items the application serves.
void install_web_items(std::span<const WebItem> items);
const WebItem* find_web_item(std::string_view name);

// Runs the request's handler with the sign-on guard and the error trap around it.
void dispatch(Context& context);

// The application start (a request naming no item): the indentation switch goes on and
// the first item is shown.
void WebClass_Start(Context& context);

}  // namespace corvane::host
