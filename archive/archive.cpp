// The archive pages: the kind menu, the list of the current folder (with the move into the
// history), the files delivered today (re-scanned while the person waits), and the five
// views of the history by age (with deletion).
#include "archive/archive.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <vector>
#include <optional>

#include "archive/listing.h"
#include "data/codes.h"
#include "data/datetime.h"
#include "data/text.h"
#include "frame/page_frame.h"
#include "host/dispatch.h"
#include "host/encoding.h"
#include "host/report_files.h"

namespace corvane::archive {
namespace {

using data::DateTime;
using frame::Html;
using frame::NavEntry;
using frame::NavStyle;
using frame::Writer;
using host::URLFor;

enum class Folder { current, history };
// What the last column of a list holds, and what the page's post does.
enum class LastColumn { move_box, elapsed_time, delete_box };

inline constexpr std::int64_t kAnyAge = -1;

struct ListPage {
  std::string_view item;
  std::string_view nav_label;
  std::string_view heading;
  Folder folder;
  std::int64_t min_age;
  std::int64_t max_age;  // kAnyAge: no limit
  LastColumn last;
  std::string_view last_heading;
  std::string_view folder_word;  // in the message of an empty list
};

// The list pages in the order of their navigation row. The history windows overlap: a file
// of five days shows in all four "Last" views.
inline constexpr ListPage kListPages[] = {
    {"ArchiveCurrent", "Current", "Current Archive", Folder::current, 0, kAnyAge, LastColumn::move_box,
     "History Archive?", "Current"},
    {"ArchiveToday", "Today", "Today Archive", Folder::current, 0, 0, LastColumn::elapsed_time, "Elapsed Time",
     "Today"},
    {"ArchiveLast07", "Last 7 days", "History Archive", Folder::history, 0, 7, LastColumn::delete_box, "Delete?",
     "History"},
    {"ArchiveLast30", "Last 30 days", "History Archive", Folder::history, 0, 30, LastColumn::delete_box, "Delete?",
     "History"},
    {"ArchiveLast60", "Last 60 days", "History Archive", Folder::history, 0, 60, LastColumn::delete_box, "Delete?",
     "History"},
    {"ArchiveLast90", "Last 90 days", "History Archive", Folder::history, 0, 90, LastColumn::delete_box, "Delete?",
     "History"},
    {"ArchivePlus90", "Over 90 days", "History Archive", Folder::history, 91, kAnyAge, LastColumn::delete_box,
     "Delete?", "History"},
};
enum PageIndex { kCurrent, kToday, kLast07, kLast30, kLast60, kLast90, kPlus90 };

struct Installer {
  std::string_view file;  // in Resources/Apps
  std::string_view link;  // the same, as a URL
  std::string_view picture;
};

inline constexpr Installer kInstallers[] = {
    {"Crystal Reports Viewer 2008.exe", "Resources/Apps/Crystal%20Reports%20Viewer%202008.exe",
     "Resources/IMGS/BusinessObjects.PNG"},
    {"AdbeRdr910_en_US.exe", "Resources/Apps/AdbeRdr910_en_US.exe", "Resources/IMGS/get_adobe_reader.gif"},
};

inline constexpr std::string_view kFontOpen = "<FONT FACE=\"Arial\" SIZE=\"2\">";

std::string_view sub_folder(Folder folder) {
  return folder == Folder::current ? host::kCurrentFolder : host::kHistoryFolder;
}

bool in_window(const ListPage& page, std::int64_t age) {
  return age >= page.min_age && (page.max_age == kAnyAge || age <= page.max_age);
}

// The signed-on person's report folder; nothing when the session's identifiers could not
// name one.
std::optional<std::filesystem::path> person_folder(const host::Context& ctx) {
  return host::report_folder(ctx.app_folder(), ctx.session.text("OrganisationID"), ctx.session.text("PersonID"));
}

// Reloads the page every 15 seconds while the "Scan for delivery" box stays checked, so that
// reports the job server delivers show without the person asking.
void rescan_script(Writer& w, std::string_view event) {
  // URLFor encodes every quote, backslash and '<' of the event, so the URL stands in a
  // script string as it is.
  const std::string url = URLFor("ArchiveToday", event);
  frame::script_begin(w);
  w.line(1, "var varID;");
  w.line(1, "function subIntervalStart() {");
  w.line(2, "varID = window.setInterval(subIntervalEvent, 15000);");
  w.line(1, "}");
  w.line(1, "function subIntervalEvent() {");
  w.line(2, "window.clearInterval(varID);");
  w.line(2, "window.location.href = \"", Html(url), "\";");
  w.line(1, "}");
  w.line(1, "function chkScan_onclick() {");
  w.line(2, "window.clearInterval(varID);");
  w.line(2, "if (document.InputForm.chkScan.checked) subIntervalStart();");
  w.line(1, "}");
  frame::script_end(w);
}

void list_navigation(Writer& w, const ListPage& page, std::string_view event) {
  std::vector<NavEntry> first = {{"Logoff", "Logoff"}, {"Home", "Home"}, {"Archive", "Archive"}};
  // Only an event that is exactly a kind marks it; "Calls+Today" still lists the calls.
  for (const reports::RecordTypeRow& type : reports::report_record_types()) {
    if (data::same_text(event, type.label)) first.push_back({type.label, page.item, std::string(event), NavStyle::current});
  }
  std::vector<NavEntry> second;
  for (const ListPage& other : kListPages) {
    second.push_back({other.nav_label, other.item, std::string(event),
                      &other == &page ? NavStyle::current : NavStyle::plain});
  }
  frame::navigation_bar(w, first, second);
  w.end_line();
}

void table_head(Writer& w, const ListPage& page) {
  w.line(2, "<TABLE BORDER=0 WIDTH=100%>");
  w.line(3, "<THEAD>");
  w.line(4, "<TR>");
  w.line(5, "<TH ALIGN = \"LEFT\" WIDTH=25%>", Html(kFontOpen), "Document</FONT></TH>");
  w.line(5, "<TH ALIGN = \"LEFT\" WIDTH=10%>", Html(kFontOpen), "Size (KB)</FONT></TH>");
  w.line(5, "<TH ALIGN = \"LEFT\" WIDTH=20%>", Html(kFontOpen), "Type</FONT></TH>");
  w.line(5, "<TH ALIGN = \"LEFT\" WIDTH=20%>", Html(kFontOpen), "Last Accessed</FONT></TH>");
  w.line(5, "<TH ALIGN = \"LEFT\" WIDTH=20%>", Html(kFontOpen), "Created</FONT></TH>");
  w.line(5, "<TH ALIGN = \"LEFT\" WIDTH=5%>", Html(kFontOpen), page.last_heading, "</FONT></TH>");
  w.line(4, "</TR>");
  w.line(3, "</THEAD>");
  w.line(3, "<TBODY>");
}

void file_row(Writer& w, const host::Context& ctx, const ListPage& page, const ReportFile& file,
              const DateTime& now) {
  const std::string link = host::report_link(ctx.session.text("OrganisationID"), ctx.session.text("PersonID"),
                                             sub_folder(page.folder), file.name);
  // A name whose title is empty still gets something to click.
  const std::string_view title = file.title.empty() ? std::string_view(file.name) : std::string_view(file.title);
  w.line(4, "<TR>");
  w.line(5, "<TD>", Html(kFontOpen), "<A TARGET=\"_blank\" HREF=\"", link, "\">", title, "</A></FONT></TD>");
  w.line(5, "<TD>", Html(kFontOpen), size_in_kilobytes(file.bytes), "</FONT></TD>");
  w.line(5, "<TD>", Html(kFontOpen), type_description(file.name), "</FONT></TD>");
  w.line(5, "<TD>", Html(kFontOpen), file.accessed.iso(), "</FONT></TD>");
  w.line(5, "<TD>", Html(kFontOpen), file.created.iso(), "</FONT></TD>");
  if (page.last == LastColumn::elapsed_time) {
    std::int64_t elapsed = now.seconds() - file.created.seconds();
    if (elapsed < 0) elapsed = -elapsed;
    w.line(5, "<TD>", Html(kFontOpen), DateTime::from_seconds(elapsed % 86400).format("hh:nn:ss"),
           "</FONT></TD>");
  } else {
    w.line(5, "<TD><INPUT TYPE=\"CHECKBOX\" NAME=\"", "chk" + file.name, "\" VALUE=\"1\"></TD>");
  }
  w.line(4, "</TR>");
}

void intro(Writer& w, const ListPage& page, const DateTime& now) {
  switch (page.last) {
    case LastColumn::move_box:
      w.line(2, "<P><IMG SRC=\"Resources/IMGS/CABINET.PNG\" ALIGN=\"LEFT\">View or send an existing report to the "
                "History Archive:</P>");
      break;
    case LastColumn::delete_box:
      w.line(2, "<P><IMG SRC=\"Resources/IMGS/CABINET.PNG\" ALIGN=\"LEFT\">View or delete an existing report from "
                "the History Archive:</P>");
      break;
    case LastColumn::elapsed_time:
      w.line(2, "<P>The following reports were created Today, ", now.format("dd mmm yyyy"),
             "&nbsp;&nbsp;Scan for delivery of Scheduled Reports:&nbsp;<INPUT TYPE=\"CHECKBOX\" NAME=\"chkScan\" "
             "VALUE=\"1\" CHECKED ONCLICK=\"chkScan_onclick()\"></P>");
      break;
  }
  w.line(2, "<BR>");
}

// The installers of the viewers, offered only when the application folder holds them.
void downloads(Writer& w, const host::Context& ctx) {
  std::vector<const Installer*> present;
  for (const Installer& installer : kInstallers) {
    std::error_code error;
    if (std::filesystem::is_regular_file(ctx.app_folder() / "Resources" / "Apps" / installer.file, error))
      present.push_back(&installer);
  }
  if (present.empty()) return;
  w.line(1, "<P ALIGN=\"RIGHT\"><FONT FACE=\"Arial\" SIZE=\"1\">");
  for (const Installer* installer : present)
    w.line(2, "<A HREF=\"", installer->link, "\"><IMG BORDER=0 SRC=\"", installer->picture, "\"></A>");
  w.line(1, "</FONT></P>");
}

void list_page(host::Context& ctx, const ListPage& page, std::string_view event) {
  const DateTime now = DateTime::now();
  const DateTime today = now.date_only();
  const reports::RecordTypeRow* kind = kind_of_event(event);
  std::vector<ReportFile> files;
  if (const auto folder = person_folder(ctx); folder && kind) {
    for (ReportFile& file : list_reports(*folder / sub_folder(page.folder), reports::report_file_prefix(*kind))) {
      if (in_window(page, age_in_days(file.created, today))) files.push_back(std::move(file));
    }
  }

  Writer w(ctx);
  frame::begin_page(w);
  if (page.last == LastColumn::elapsed_time) {
    rescan_script(w, event);
    frame::begin_body(w, frame::kTimerBodyTag);
  } else {
    frame::begin_body(w);
  }
  frame::banner(w, page.heading);
  list_navigation(w, page, event);
  if (page.last == LastColumn::elapsed_time) {
    w.line(1, "<FORM NAME=\"InputForm\">");
  } else {
    w.line(1, "<FORM METHOD=\"POST\" ACTION=\"", URLFor(page.item, "OnSubmit"), "\">");
    w.line(2, "<INPUT TYPE=\"HIDDEN\" NAME=\"ArchiveTypeID\" VALUE=\"", event, "\">");
    w.line(2, "<P ALIGN=\"RIGHT\">");
    w.line(3, "<INPUT TYPE=\"SUBMIT\" VALUE=\"Apply\" NAME=\"btnApply\">");
    w.line(2, "</P>");
  }
  if (files.empty()) {
    std::string message = "No reports are available in the '";
    message += page.folder_word;
    message += "' reports folder for user '";
    message += host::html_escape(ctx.session.text("CommonName"));
    message += "'.";
    frame::info_message(w, Html(std::move(message)));
  } else {
    intro(w, page, now);
    table_head(w, page);
    for (const ReportFile& file : files) file_row(w, ctx, page, file, now);
    w.line(3, "</TBODY>");
    w.line(2, "</TABLE>");
  }
  w.line(1, "</FORM>");
  w.line(1, "</P>");
  downloads(w, ctx);
  frame::footer(w);
}

// Moves a file of the current folder into the history. A history file of the same name is
// never replaced: the move fails and the error page says so, and both files stay.
void move_to_history(const std::filesystem::path& folder, const std::string& name) {
  const std::filesystem::path from = folder / host::kCurrentFolder / name;
  const std::filesystem::path history = folder / host::kHistoryFolder;
  std::filesystem::create_directories(history);
  const std::filesystem::path to = history / name;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
  const int cause = errno;
  if (cause == EEXIST) {
    throw host::Failure(data::kFileAlreadyExists, "Corvane",
                        "File already exists: the History Archive already holds the report '" + name + "'");
  }
  // A file system that cannot refuse the replacement itself: look first, then move.
  if ((cause == EINVAL || cause == ENOSYS) && !std::filesystem::exists(to)) {
    std::filesystem::rename(from, to);
    return;
  }
  throw host::Failure(data::kFileAlreadyExists, "Corvane",
                      "The report '" + name + "' could not be moved to the History Archive: " +
                          std::generic_category().message(cause));
}

// The checked files of a list page: every posted "chk" field names one by its plain name.
// Fields are recognised by that start rather than by their position, so a post without the
// button neither skips a file nor takes the kind for one.
void act_on_checked(host::Context& ctx, const ListPage& page) {
  const std::optional<std::filesystem::path> folder = person_folder(ctx);
  std::error_code error;
  if (!folder || !std::filesystem::is_directory(*folder, error)) return;
  const host::Form& form = ctx.form();
  for (std::size_t i = 0; i < form.count(); ++i) {
    const std::string& key = form.key(i);
    if (key.size() <= 3 || !data::same_text(key.substr(0, 3), "chk")) continue;
    const std::string name = key.substr(3);
    // Only a plain name of a file that is really in the person's own folder is acted on.
    if (!host::file_in_folder(*folder / sub_folder(page.folder), name)) continue;
    if (page.folder == Folder::current) move_to_history(*folder, name);
    else std::filesystem::remove(*folder / host::kHistoryFolder / name);
  }
}

void submit(host::Context& ctx, const ListPage& page) {
  const std::string kind = ctx.form()("ArchiveTypeID");
  act_on_checked(ctx, page);
  ctx.redirect(URLFor(page.item, kind));
}

}  // namespace

void Archive_Respond(host::Context& ctx) {
  Writer w(ctx);
  frame::page_head(w);
  frame::banner(w, "Archive");
  frame::navigation_bar(w, {{"Logoff", "Logoff"}, {"Home", "Home"}, {"Archive", "Archive", {}, NavStyle::current}});
  w.end_line();
  w.line(1, "<P><IMG SRC=\"Resources/IMGS/CABINET.PNG\" ALIGN=\"LEFT\">Please select the type of Archived Report you "
            "would like to view.</P>");
  w.line(1, "<BR>");
  w.line(1, "<UL>");
  for (const reports::RecordTypeRow& type : reports::report_record_types()) {
    w.line(2, "<LI><IMG SRC=\"", type.picture, "\" ALIGN=\"MIDDLE\">&nbsp;&nbsp;<A HREF = \"",
           URLFor("ArchiveCurrent", type.label), "\">", type.label, "</A></LI>");
  }
  w.line(1, "</UL>");
  w.line(1, "</P>");
  frame::footer(w);
}

void ArchiveCurrent_UserEvent(host::Context& ctx, std::string_view event) { list_page(ctx, kListPages[kCurrent], event); }
void ArchiveToday_UserEvent(host::Context& ctx, std::string_view event) { list_page(ctx, kListPages[kToday], event); }
void ArchiveLast07_UserEvent(host::Context& ctx, std::string_view event) { list_page(ctx, kListPages[kLast07], event); }
void ArchiveLast30_UserEvent(host::Context& ctx, std::string_view event) { list_page(ctx, kListPages[kLast30], event); }
void ArchiveLast60_UserEvent(host::Context& ctx, std::string_view event) { list_page(ctx, kListPages[kLast60], event); }
void ArchiveLast90_UserEvent(host::Context& ctx, std::string_view event) { list_page(ctx, kListPages[kLast90], event); }
void ArchivePlus90_UserEvent(host::Context& ctx, std::string_view event) { list_page(ctx, kListPages[kPlus90], event); }

void ArchiveCurrent_OnSubmit(host::Context& ctx) { submit(ctx, kListPages[kCurrent]); }
void ArchiveLast07_OnSubmit(host::Context& ctx) { submit(ctx, kListPages[kLast07]); }
void ArchiveLast30_OnSubmit(host::Context& ctx) { submit(ctx, kListPages[kLast30]); }
void ArchiveLast60_OnSubmit(host::Context& ctx) { submit(ctx, kListPages[kLast60]); }
void ArchiveLast90_OnSubmit(host::Context& ctx) { submit(ctx, kListPages[kLast90]); }
void ArchivePlus90_OnSubmit(host::Context& ctx) { submit(ctx, kListPages[kPlus90]); }

}  // namespace corvane::archive
