/*
 * Writes the About page: the version and build from the version constants and the text of EULA.TXT
 * from the application folder turned into page markup, under a navigation bar chosen by whether
 * the session has a person signed on.
 */
#include <fstream>
#include <sstream>

#include "frame/page_frame.h"
#include "frame/pages.h"
#include "frame/version.h"

namespace corvane::frame {
namespace {

// The agreement file is single-byte text; each CR LF becomes a line break of the page.
// A file that is missing or cannot be read leaves the cell empty.
std::string agreement_html(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::stringstream buffer;
  buffer << in.rdbuf();
  // Escaping comes before the line breaks are added, so markup-like text in the file shows as
  // written while the inserted <BR> tags stay markup.
  std::string escaped = host::html_escape(host::cp1252_to_utf8(buffer.str()));
  std::string out;
  out.reserve(escaped.size());
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    // Only the pair CR LF is replaced; a lone CR or LF is copied through unchanged.
    if (escaped[i] == '\r' && i + 1 < escaped.size() && escaped[i + 1] == '\n') {
      out += "<BR>";
      ++i;
    } else {
      out += escaped[i];
    }
  }
  return out;
}

}  // namespace

void About_Respond(host::Context& ctx) {
  Writer w(ctx);
  page_head(w);
  banner(w, "About Corvane");
  // A session with a PersonID offers Logoff and Home; any other offers Logon.
  if (!ctx.session.empty("PersonID"))
    navigation_bar(w, {{"Logoff", "Logoff"}, {"Home", "Home"}, {"About", "About", {}, NavStyle::current}});
  else
    navigation_bar(w, {{"Logon", "Logon"}, {"About", "About", {}, NavStyle::current}});
  intro(w, "MSG INFORMATION.PNG", Html("About Brix Corvane:"));
  w.line(2, "<BR>");
  w.line(2, "<TABLE BORDER=0 WIDTH=100%>");
  w.line(3, "<TH WIDTH=10%></TH>");
  w.line(3, "<TH WIDTH=90%></TH>");
  w.line(3, "<TBODY>");
  w.line(4, "<TR>");
  w.line(5, "<TD><FONT FACE=\"Arial\" SIZE=\"2\">Version:</FONT></TD>");
  w.line(5, "<TD><FONT FACE=\"Arial\" SIZE=\"2\">", kVersionMajor, ".", kVersionMinor, " (Build ", kVersionRevision,
         ")</FONT></TD>");
  w.line(4, "</TR>");
  w.line(4, "<TR></TR>");
  w.line(4, "<TR>");
  w.line(5, "<TD HEIGHT=\"50\"></TD>");
  w.line(4, "</TR>");
  w.line(4, "<TR>");
  w.line(5, "<TD></TD>");
  w.line(5, "<TD><FONT FACE=\"Arial\" SIZE=\"2\">End-user License Agreement:</FONT></TD>");
  w.line(4, "</TR>");
  w.line(4, "<TR>");
  w.line(5, "<TD HEIGHT=\"10\"></TD>");
  w.line(4, "</TR>");
  w.line(4, "<TR>");
  w.line(5, "<TD></TD>");
  w.line(5, "<TD><FONT FACE=\"Arial\" SIZE=\"2\">");
  // Already escaped by agreement_html, so it is passed as Html.
  w.line(6, Html(agreement_html(ctx.app_folder() / "EULA.TXT")));
  w.line(5, "</FONT></TD>");
  w.line(4, "</TR>");
  w.line(3, "</TBODY>");
  w.line(2, "</TABLE>");
  w.line(1, "</P>");
  footer(w);
}

}  // namespace corvane::frame
