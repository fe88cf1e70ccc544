/*
 * Writes the two error pages. The System Error page shows the received event text as escaped
 * markup. The Session Timeout page sends the browser to Logon after five seconds and then ends the
 * session.
 */
#include <string>

#include "frame/page_frame.h"
#include "frame/pages.h"
#include "host/dispatch.h"

namespace corvane::frame {
namespace {

// The error text is escaped as a whole, then its line separators are let through again, so
// the page still breaks lines but nothing carried in a link can add markup.
std::string error_html(std::string_view text) {
  std::string escaped = host::html_escape(text);
  std::string out;
  out.reserve(escaped.size());
  for (std::size_t i = 0; i < escaped.size();) {
    std::string_view rest = std::string_view(escaped).substr(i);
    // Ten is the length of "&lt;BR&gt;". Only the all-capital and all-small spellings are
    // restored, so a mixed form such as "<Br>" stays visible text.
    if (rest.starts_with("&lt;BR&gt;") || rest.starts_with("&lt;br&gt;")) {
      out += "<BR>";
      i += 10;
    } else {
      out += escaped[i++];
    }
  }
  return out;
}

}  // namespace

void SysError_UserEvent(host::Context& ctx, std::string_view event) {
  Writer w(ctx);
  page_head(w);
  banner(w, "System Error");
  w.blank();
  w.line(1, "<HR>");
  w.line(2, "<P ALIGN=\"LEFT\"><FONT FACE=\"Arial\" SIZE=\"2\">");
  w.line(3, "<IMG SRC=\"Resources/IMGS/MSG ERROR.PNG\" ALIGN=\"LEFT\">");
  // Written as Html because error_html has already escaped it.
  w.line(3, Html(error_html(event)));
  w.line(2, "</FONT></P>");
  w.line(2, "<BR>");
  w.line(2, "<P ALIGN=\"LEFT\"><FONT FACE=\"Arial\" SIZE=\"2\">");
  w.line(3, "If the problem persists, please contact your system administrator.  Return <A "
            "HREF=\"javascript:history.back()\">Back</A> to previous page.");
  w.line(2, "</FONT></P>");
  w.line(2, "<BR>");
  w.line(1, "<HR>");
  footer(w);
}

void Inactive_Respond(host::Context& ctx) {
  Writer w(ctx);
  begin_page(w);
  // 5000 is in milliseconds, matching the five seconds the page text promises.
  redirect_timer_script(w, 5000, "Logon");
  begin_body(w, kTimerBodyTag);
  banner(w, "Session Timeout");
  navigation_bar(w, {{"Logon", "Logon"}, {"About", "About"}});
  w.line(2, "<P ALIGN=\"LEFT\"><FONT FACE=\"Arial\" SIZE=\"2\">");
  w.line(3, "<IMG SRC=\"Resources/IMGS/INTERNET BROWSING.PNG\" ALIGN=\"LEFT\">");
  w.line(3, "Your session was inactive and has timed out.  You will be redirected to the Brix Corvane Logon Page page "
            "in 5 seconds.  If you are not automatically forwarded, enable VB Scripting in your browser options and ",
         Link("Welcome", {}, "Refresh"), " this page.");
  w.line(2, "</FONT></P>");
  footer(w);
  // The session is abandoned only after the whole page has been written.
  ctx.session.abandon();
}

}  // namespace corvane::frame
