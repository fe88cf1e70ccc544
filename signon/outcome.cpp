#include "signon/outcome.h"

#include "frame/page_frame.h"

namespace corvane::signon {
namespace {

using frame::Html;
using frame::Writer;

// The one layout of the outcome pages: heading, the way back to the logon page, and one
// message line whose inserted text (a logon name, a time) is escaped like every value.
template <class... Parts>
void outcome_page(host::Context& ctx, std::string_view heading, std::string_view icon, std::string_view align,
                  const Parts&... message) {
  Writer w(ctx);
  frame::page_head(w);
  frame::banner(w, heading);
  frame::navigation_bar(w, {{"Logon", "Logon"}, {"About", "About"}});
  w.line(0, "<P><IMG SRC=\"Resources/IMGS/", Html(std::string(icon)), "\" ALIGN=", Html(std::string(align)),
         "><B><I>", message..., "</I></B></P>");
  w.line(0, "</P>");
  frame::footer(w);
}

}  // namespace

void LogonAccountExpired_Respond(host::Context& ctx) {
  outcome_page(ctx, "Account Expired", "MSG WARNING.PNG", "\"LEFT\"",
               "Your Logon Account access period has expired.  Please contact your System Administrator.");
}

void LogonAccountLocked_UserEvent(host::Context& ctx, std::string_view event) {
  outcome_page(ctx, "Account Locked", "MSG WARNING.PNG", "\"LEFT\"", "Your Login Account was Locked Out on ", event,
               ".  Please contact your System Administrator.");
}

void LogonAccountLocked_Respond(host::Context& ctx) { LogonAccountLocked_UserEvent(ctx, {}); }

// The hours text travels in the event but is not shown.
void LogonBadTime_UserEvent(host::Context& ctx, std::string_view) {
  outcome_page(ctx, "Logon Hours", "MSG WARNING.PNG", "\"LEFT\"", "You do not have permission to Logon at this time.");
}

void LogonBadTime_Respond(host::Context& ctx) { LogonBadTime_UserEvent(ctx, {}); }

void LogonPwdFailure_Respond(host::Context& ctx) {
  outcome_page(ctx, "Invalid Password", "MSG WARNING.PNG", "\"LEFT\"",
               "You have entered an Invalid Password for this Account.");
}

void LogonUserNotFound_UserEvent(host::Context& ctx, std::string_view event) {
  outcome_page(ctx, "Account Removed", "MSG ERROR.PNG", "\"MIDDLE\"", "Login Account '", event,
               "' does not exist or has been removed.  Please contact your System Administrator.");
  ctx.session.abandon();
}

void LogonUserNotFound_Respond(host::Context& ctx) { LogonUserNotFound_UserEvent(ctx, {}); }

}  // namespace corvane::signon
