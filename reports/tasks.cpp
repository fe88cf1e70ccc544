/*
 * Shared pieces of the report-task pages: checks on identifiers and posted fields, rights, the SQL
 * statements on Task, Target Job Server and Person, and the HTML helpers for navigation, forms and
 * buttons. Every statement about a task is bound to the report class, the task ID and the
 * signed-on person, so a person reaches only their own tasks; key_params and with_key build those
 * bindings in the order the statements expect. A page first turns its event or form into a
 * TaskRef, reads or writes through the statement functions, then writes HTML in form order:
 * task_form_head, form_table_head, rows, form_table_end.
 */
#include "reports/tasks.h"

#include <array>

#include "data/ids.h"
#include "data/text.h"
#include "frame/global.h"
#include "frame/page_frame.h"
#include "host/dispatch.h"
#include "reports/catalogue.h"
#include "reports/task_runs.h"

namespace corvane::reports {
namespace {

using frame::NavEntry;
using frame::NavStyle;
using frame::Writer;

// The statements of the report-task pages. Each one about a task names the task, its
// report class and the signed-on person.
inline constexpr std::string_view kTasksOfClass =
    "SELECT [Task ID], [Common Name] FROM [Task] WHERE [Object Class ID] = ? AND [Person ID] = ? "
    "ORDER BY [Common Name], [Row ID]";
// SELECT * lets the pages read any column; a task of another person yields no row.
inline constexpr std::string_view kTaskByKey =
    "SELECT * FROM [Task] WHERE [Object Class ID] = ? AND [Task ID] = ? AND [Person ID] = ?";
// The job server and notification columns are not set here; the Job Server and Notifications pages
// set them.
inline constexpr std::string_view kInsertTask =
    "INSERT INTO [Task] ([Object Class ID], [Task ID], [Person ID], [Organisation ID], [Common Name], "
    "[Description], [Disable]) VALUES (?, ?, ?, ?, ?, ?, ?)";
inline constexpr std::string_view kDeleteTask =
    "DELETE FROM [Task] WHERE [Object Class ID] = ? AND [Task ID] = ? AND [Person ID] = ?";
inline constexpr std::string_view kDeleteSchedulesOfTask =
    "DELETE FROM [Task Schedule] WHERE [Object Class ID] = ? AND [Task ID] = ? AND [Person ID] = ?";
inline constexpr std::string_view kUpdateGeneral =
    "UPDATE [Task] SET [Common Name] = ?, [Description] = ?, [Disable] = ? "
    "WHERE [Object Class ID] = ? AND [Task ID] = ? AND [Person ID] = ?";
inline constexpr std::string_view kUpdateJobServer =
    "UPDATE [Task] SET [Target Job Server ID] = ? "
    "WHERE [Object Class ID] = ? AND [Task ID] = ? AND [Person ID] = ?";
// The seven set values come first and the three key values last, the order with_key builds.
inline constexpr std::string_view kUpdateNotifications =
    "UPDATE [Task] SET [Notify Level Event Log] = ?, "
    "[Notify Level E-mail] = ?, [Notify E-mail Operator ID] = ?, "
    "[Notify Level Pager] = ?, [Notify Pager Operator ID] = ?, "
    "[Notify Level Netsend] = ?, [Notify Netsend Operator ID] = ? "
    "WHERE [Object Class ID] = ? AND [Task ID] = ? AND [Person ID] = ?";
inline constexpr std::string_view kJobServers =
    "SELECT [Target Job Server ID], [Common Name] FROM [Target Job Server] ORDER BY [Common Name]";
inline constexpr std::string_view kJobServerById =
    "SELECT [Target Job Server ID] FROM [Target Job Server] WHERE [Target Job Server ID] = ?";
// [Person ID] is renamed to ID, the column the notification lists read for each person.
inline constexpr std::string_view kNotifiablePersons =
    "SELECT [Person ID] AS [ID], [Common Name] FROM [Person] WHERE [Organisation ID] = ? "
    "AND [Receive Task Completion Status Notification] <> 0 ORDER BY [Common Name]";

// Empty text gives true; parse_class_id rules that out with its length check.
bool all_digits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx): "é" as the bytes C3 A9
// counts 1, so the length limits apply to characters, not bytes.
std::size_t characters(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

// No value becomes SQL NULL, so the column is cleared rather than set to empty text.
data::Value optional_text(const std::optional<std::string>& text) {
  if (!text) return data::null;
  return *text;
}

// Class number, task ID, person: the order of the WHERE clause of every task statement.
std::vector<data::Value> key_params(const TaskRef& task, std::string_view person_id) {
  return {task.class_id.number(), task.task_id, std::string(person_id)};
}

// The key's values after the values a statement sets.
std::vector<data::Value> with_key(std::vector<data::Value> values, const TaskRef& task, std::string_view person_id) {
  for (data::Value& value : key_params(task, person_id)) values.push_back(std::move(value));
  return values;
}

struct PropertyLink {
  PropertyPage page;
  std::string_view label;
  std::string_view item;
};

// The order of the entries is the order of the property-page bar.
inline constexpr PropertyLink kPropertyLinks[] = {
    {PropertyPage::general, "General", "ReportTaskEditGeneral"},
    {PropertyPage::job_server, "Job Server", "ReportTaskEditJobServer"},
    {PropertyPage::schedules, "Schedules", "ReportTaskSchedule"},
    {PropertyPage::settings, "Settings", "ReportTaskEditSettingsSections"},
    {PropertyPage::notifications, "Notifications", "ReportTaskEditNotifications"},
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Identifiers

std::int64_t ClassId::number() const {
  // Relies on digits holding only decimal digits, which parse_class_id ensures; "00001234" gives
  // 1234, leading zeros lost, which is why events and forms carry digits.
  std::int64_t value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

std::optional<ClassId> parse_class_id(std::string_view text) {
  // Exactly eight decimal digits; anything else gives no class.
  if (text.size() != 8 || !all_digits(text)) return std::nullopt;
  return ClassId{std::string(text)};
}

bool is_task_id(std::string_view text) {
  // The braces and hyphens must stand where they are, and each X must be a hex digit of either
  // case.
  static constexpr std::string_view kShape = "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
  if (text.size() != kShape.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (kShape[i] == 'X' ? !is_hex(text[i]) : text[i] != kShape[i]) return false;
  }
  return true;
}

// "digits+task_id", the form parse_task_event reads back.
std::string TaskRef::event() const {
  std::string event = class_id.digits;
  event += '+';
  event += task_id;
  return event;
}

std::optional<TaskRef> parse_task_event(std::string_view event) {
  // A space splits as well as '+', the form a '+' takes once a query string is decoded.
  const std::size_t split = event.find_first_of("+ ");
  if (split == std::string_view::npos) return std::nullopt;
  std::optional<ClassId> id = parse_class_id(event.substr(0, split));
  // All text after the first separator must be the task ID, so any trailing text fails.
  const std::string_view task_id = event.substr(split + 1);
  if (!id || !is_task_id(task_id)) return std::nullopt;
  return TaskRef{std::move(*id), std::string(task_id)};
}

std::optional<TaskRef> posted_task(const host::Form& form) {
  std::optional<ClassId> id = parse_class_id(form("ObjectClassID"));
  std::string task_id = form("TaskID");
  if (!id || !is_task_id(task_id)) return std::nullopt;
  return TaskRef{std::move(*id), std::move(task_id)};
}

std::optional<TaskGeneral> posted_general(const host::Form& form) {
  // Disable is on only for the value "1"; an unticked box sends nothing and gives false.
  TaskGeneral general{form("CommonName"), form("Description"), form("Disable") == "1"};
  // A name of only white space is refused.
  if (data::trim(general.common_name).empty()) return std::nullopt;
  if (characters(general.common_name) > kMaxCommonName || characters(general.description) > kMaxDescription)
    return std::nullopt;
  return general;
}

// ---------------------------------------------------------------------------------------------
// Rights

bool has_right(const host::Context& ctx, const ClassId& id, TaskRight right) {
  // The right's number is the flag looked up in the session's profile configuration under the
  // report class's profile item.
  return frame::fnProfileFlag(fnRptProfileItem(id.digits), static_cast<std::int16_t>(right),
                              ctx.session.text("ProfileConfiguration"));
}

bool may_change(const host::Context& ctx, const ClassId& id) {
  // Either the edit or the add right allows a change.
  return has_right(ctx, id, TaskRight::edit) || has_right(ctx, id, TaskRight::add);
}

// ---------------------------------------------------------------------------------------------
// Statements

std::vector<data::Record> tasks_of_class(data::Db& db, const ClassId& id, std::string_view person_id) {
  return db.query(kTasksOfClass, {id.number(), std::string(person_id)});
}

std::optional<data::Record> find_task(data::Db& db, const TaskRef& task, std::string_view person_id) {
  return db.query_one(kTaskByKey, key_params(task, person_id));
}

std::string insert_task(data::Db& db, const ClassId& id, std::string_view person_id,
                        std::string_view organisation_id, const TaskGeneral& general) {
  std::string task_id = data::fnNewId();
  // An empty organisation is stored as NULL.
  const data::Value organisation =
      organisation_id.empty() ? data::Value{data::null} : data::Value{std::string(organisation_id)};
  db.execute(kInsertTask, {id.number(), task_id, std::string(person_id), organisation, general.common_name,
                           general.description, data::value_of(general.disable)});
  return task_id;
}

bool delete_task(data::Db& db, const TaskRef& task, std::string_view person_id) {
  // The task goes with its schedules and the runs that wait for it, or not at all, so that no
  // runner finds a schedule or a waiting run of a task that is gone.
  data::Transaction transaction(db);
  // Zero rows means the task is gone or not this person's; false returns before the other deletes
  // and the commit.
  if (db.execute(kDeleteTask, key_params(task, person_id)) == 0) return false;
  db.execute(kDeleteSchedulesOfTask, key_params(task, person_id));
  delete_waiting_runs(db, task, person_id);
  transaction.commit();
  return true;
}

bool update_general(data::Db& db, const TaskRef& task, std::string_view person_id, const TaskGeneral& general) {
  // False when no row changed, as for a task of another person.
  return db.execute(kUpdateGeneral, with_key({general.common_name, general.description,
                                              data::value_of(general.disable)},
                                             task, person_id)) > 0;
}

bool update_job_server(data::Db& db, const TaskRef& task, std::string_view person_id,
                       const std::optional<std::string>& job_server_id) {
  // No server stores NULL, which clears the task's job server.
  return db.execute(kUpdateJobServer, with_key({optional_text(job_server_id)}, task, person_id)) > 0;
}

bool update_notifications(data::Db& db, const TaskRef& task, std::string_view person_id,
                          const TaskNotifications& n) {
  // A channel without a person stores NULL in its person column beside its level.
  return db.execute(kUpdateNotifications,
                    with_key({n.event_log_level, n.email.level, optional_text(n.email.person), n.pager.level,
                              optional_text(n.pager.person), n.netsend.level, optional_text(n.netsend.person)},
                             task, person_id)) > 0;
}

std::vector<data::Record> job_servers(data::Db& db) { return db.query(kJobServers); }

bool job_server_exists(data::Db& db, std::string_view job_server_id) {
  return db.query_one(kJobServerById, {std::string(job_server_id)}).has_value();
}

std::vector<data::Record> notifiable_persons(data::Db& db, std::string_view organisation_id) {
  return db.query(kNotifiablePersons, {std::string(organisation_id)});
}

// ---------------------------------------------------------------------------------------------
// Navigation

void task_navigation(Writer& w, const ClassId& id, const std::optional<TaskPage>& page,
                     const std::optional<std::pair<TaskRef, PropertyPage>>& bar,
                     std::span<const NavEntry> settings_bar) {
  std::vector<NavEntry> entries = {{"Logoff", "Logoff"}, {"Home", "Home"}, {"Report", "Report"}};
  // The record type and the grouping are named by the catalogue; their words are kept
  // here for the entries, which only view them.
  const std::string grouping = fnRptGroupByName(id.digits);
  const std::string sub_grouping = fnRptGroupBySubName(id.digits);
  // The record-type entry appears only when the catalogue knows the class.
  if (const RecordTypeRow* type = record_type_of_id(id.digits))
    entries.push_back({type->label, "Report", std::string(type->label)});
  entries.push_back({grouping, "ReportGroupBy", primary_class_id(id.digits)});
  // With no page this entry is marked current_inner; with a page it is plain and the page entry
  // after it is current.
  entries.push_back({sub_grouping, "ReportTask", id.digits, page ? NavStyle::plain : NavStyle::current_inner});
  if (page) entries.push_back({page->short_name, page->item, page->event, NavStyle::current});

  std::vector<NavEntry> bar_entries;
  // Each bar entry links to the same task event; only the entry for the bar's page is marked
  // current.
  if (bar) {
    for (const PropertyLink& link : kPropertyLinks) {
      bar_entries.push_back(
          {link.label, link.item, bar->first.event(), link.page == bar->second ? NavStyle::current : NavStyle::plain});
    }
  }
  frame::navigation_bar(w, entries, bar_entries, settings_bar);
}

void task_not_found_page(host::Context& ctx, std::string_view heading, const std::optional<TaskRef>& task,
                         std::string_view message) {
  Writer w(ctx);
  frame::page_head(w);
  frame::banner(w, heading);
  // With a task the bar leads back to its class; without one, only the three fixed entries show.
  if (task) {
    task_navigation(w, task->class_id);
  } else {
    frame::navigation_bar(w, {{"Logoff", "Logoff"}, {"Home", "Home"}, {"Report", "Report"}});
  }
  w.end_line();
  frame::info_message(w, message);
  frame::footer(w);
}

void task_form_head(Writer& w, std::string_view item, const ClassId& id, const std::optional<std::string>& task_id) {
  w.line(1, "<FORM METHOD=\"POST\" ACTION=\"", host::URLFor(item, "OnSubmit"), "\">");
  w.line(2, "<INPUT TYPE=\"HIDDEN\" NAME=\"ObjectClassID\" VALUE=\"", id.digits, "\">");
  // Without a task ID the form posts only the class.
  if (task_id) w.line(2, "<INPUT TYPE=\"HIDDEN\" NAME=\"TaskID\" VALUE=\"", *task_id, "\">");
}

// The header cells are empty and only fix the column widths; the caller closes the table with
// form_table_end.
void form_table_head(Writer& w, std::initializer_list<std::string_view> widths) {
  w.line(2, "<TABLE BORDER=0 WIDTH=100%>");
  w.line(3, "<THEAD>");
  w.line(4, "<TR>");
  for (std::string_view width : widths) w.line(5, "<TH WIDTH=", width, "></TH>");
  w.line(4, "</TR>");
  w.line(3, "</THEAD>");
  w.line(3, "<TBODY>");
}

void form_table_end(Writer& w) {
  w.line(3, "</TBODY>");
  w.line(2, "</TABLE>");
}

void form_row_begin(Writer& w, std::string_view label) {
  w.line(4, "<TR>");
  w.line(5, "<TD><FONT FACE=\"Arial\" SIZE=\"2\">", label, "</FONT></TD>");
  // The value cell is left open for the caller's control; form_row_end closes it and the row.
  w.line(5, "<TD>");
}

void form_row_end(Writer& w) {
  w.line(5, "</TD>");
  w.line(4, "</TR>");
}

void record_list(Writer& w, std::string_view label, std::string_view list_name, const std::vector<data::Record>& rows,
                 std::string_view value_column, std::string_view text_column) {
  form_table_head(w, {"20%", "80%"});
  form_row_begin(w, label);
  w.line(6, "<SELECT NAME=\"", list_name, "\" SIZE=\"1\">");
  // No option is marked SELECTED, so the browser shows the first row.
  for (const data::Record& row : rows)
    w.line(7, "<OPTION VALUE=\"", row[value_column], "\">", row[text_column], "</OPTION>");
  w.line(6, "</SELECT>");
  form_row_end(w);
  form_table_end(w);
}

void submit_buttons(Writer& w, std::initializer_list<SubmitButton> buttons) {
  w.line(2, "<P ALIGN=\"RIGHT\">");
  for (const SubmitButton& button : buttons)
    w.line(3, "<INPUT TYPE=\"SUBMIT\" VALUE=\"", button.value, "\" NAME=\"", button.name, "\">");
  w.line(2, "</P>");
}

}  // namespace corvane::reports
