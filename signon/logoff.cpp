/*
 * Builds the log-off page. It ends the session first, then shows the date and how long the session
 * lasted, measured from the logon time kept under "ThisLogon". A timer script sends the browser
 * back to the Logon page.
 */
#include "signon/logoff.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "data/codes.h"
#include "frame/page_frame.h"
#include "host/dispatch.h"

namespace corvane::signon {
namespace {

using frame::Writer;
using host::URLFor;

// This must agree with the "10 seconds" that the page's text promises.
inline constexpr int kBackToLogonMilliseconds = 10000;
inline constexpr std::int64_t kSecondsPerDay = 86400;

}  // namespace

std::string session_duration_text(const data::DateTime& from, const data::DateTime& to) {
  // The absolute difference makes the order of the two moments irrelevant, and the remainder drops
  // whole days. For example, 90061 seconds (25 h 1 min 1 s) become 3661 and show as "01:01:01".
  std::int64_t seconds = std::llabs(to.seconds() - from.seconds()) % kSecondsPerDay;
  char text[16];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  return text;
}

void Logoff_Respond(host::Context& ctx) {
  // The session ends whatever happens below, so a missing logon time cannot keep the user
  // signed on.
  ctx.session.abandon();
  const data::DateTime now = data::DateTime::now();
  std::optional<data::DateTime> this_logon = ctx.session.date("ThisLogon");
  // When the logon time is missing, nothing of the page is written; the failure carries the
  // invalid-use-of-Null code instead.
  if (!this_logon)
    throw host::Failure(data::kInvalidUseOfNull, "Corvane", "Invalid use of Null: the session has no logon time (ThisLogon)");

  Writer w(ctx);
  frame::begin_page(w);
  frame::redirect_timer_script(w, kBackToLogonMilliseconds, "Logon");
  frame::begin_body(w, frame::kTimerBodyTag);
  frame::banner(w, "Log Off");
  frame::navigation_bar(w, {{"Logon", "Logon"}, {"About", "About"}});
  w.line(2, "<P ALIGN=\"LEFT\"><FONT FACE=\"Arial\" SIZE=\"2\">");
  w.line(3, "<IMG SRC=\"Resources/IMGS/KEYS.PNG\" ALIGN=\"LEFT\">");
  w.line(3, "Logged off on ", now.format("dddd dd mmmm yyyy"), ".");
  w.line(3, "<BR>");
  w.line(3, "Thank you for using Brix Corvane, a product within the Brix Talvik product suite.  The duration of your "
            "session was ",
         session_duration_text(*this_logon, now), ".");
  w.line(2, "</FONT></P>");
  w.line(2, "<P ALIGN=\"LEFT\"><FONT FACE=\"Arial\" SIZE=\"2\">");
  w.line(3, "<BR><BR><BR>");
  w.line(3, "You will be redirected back to the ", frame::Link("Logon", {}, "Brix Corvane Logon Page"),
         " page in 10 seconds if you keep your browser open and remain on this page.");
  w.line(2, "</FONT></P>");
  frame::footer(w);
}

}  // namespace corvane::signon
