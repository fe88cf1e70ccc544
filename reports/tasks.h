#pragma once

// Report tasks: the identifiers that the report-task pages carry in their events and
// forms, the rights a profile gives over them, the statements that read and write the
// [Task] rows, and the navigation rows the pages share. Every statement about one task
// names the task, its report class and the signed-on person, so a person only ever sees,
// changes or deletes their own tasks, whatever identifiers a URL or form carries.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/database.h"
#include "frame/page_frame.h"
#include "frame/writer.h"
#include "host/context.h"

namespace corvane::reports {

// ---------------------------------------------------------------------------------------------
// Identifiers

// An object-class identifier as the pages carry it: eight decimal digits.
struct ClassId {
  std::string digits;
  std::int64_t number() const;
};
std::optional<ClassId> parse_class_id(std::string_view text);

// A task identifier: a GUID in braces, "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
bool is_task_id(std::string_view text);

// One task as the pages name it: its report class and its identifier.
struct TaskRef {
  ClassId class_id;
  std::string task_id;
  // The event name of the pages about the task: identifier "+" task identifier.
  std::string event() const;
};
// The event of a page about one task. The '+' of the event arrives as a blank when the
// browser followed a link, and as itself when the event was typed or encoded; both split.
std::optional<TaskRef> parse_task_event(std::string_view event);
// The hidden fields "ObjectClassID" and "TaskID" of a posted form.
std::optional<TaskRef> posted_task(const host::Form& form);

// ---------------------------------------------------------------------------------------------
// Rights

// The masks of a primary grouping's profile flag: listed on the report page, and the three
// rights over its tasks.
enum class TaskRight : std::int16_t { list = 1, add = 2, edit = 4, remove = 8 };

bool has_right(const host::Context& ctx, const ClassId& id, TaskRight right);
// Whether the person may change an existing task on its property pages: with the edit
// right, or with the add right that led them through a new task's pages.
bool may_change(const host::Context& ctx, const ClassId& id);

// ---------------------------------------------------------------------------------------------
// Statements

inline constexpr std::size_t kMaxCommonName = 64;
inline constexpr std::size_t kMaxDescription = 1024;

// What the add form and the General page write.
struct TaskGeneral {
  std::string common_name;
  std::string description;
  bool disable = false;
};

// The name, description and switch posted by the add form or the General page; nothing
// when the name is blank, or the name or description is longer than the form lets a
// browser send.
std::optional<TaskGeneral> posted_general(const host::Form& form);

// Notification levels: 0 none, then when the task succeeds, fails, or completes.
inline constexpr std::int64_t kNotifyNone = 0;
inline constexpr std::int64_t kNotifyMaxLevel = 3;

// One notification channel as the Notifications page stores it.
struct Notify {
  std::int64_t level = kNotifyNone;
  std::optional<std::string> person;  // the person told; none for the event log
};

struct TaskNotifications {
  Notify email, pager, netsend;
  std::int64_t event_log_level = kNotifyNone;
};

// The person's tasks of one report class, [Task ID] and [Common Name], in name order.
std::vector<data::Record> tasks_of_class(data::Db& db, const ClassId& id, std::string_view person_id);
// The person's task; nothing when it does not exist or belongs to someone else.
std::optional<data::Record> find_task(data::Db& db, const TaskRef& task, std::string_view person_id);
// Adds a task of the class for the person and gives its new identifier.
std::string insert_task(data::Db& db, const ClassId& id, std::string_view person_id,
                        std::string_view organisation_id, const TaskGeneral& general);
// Each of these changes at most the person's own task and says whether it did. Deleting a
// task deletes its schedules and its runs that have not started, in one transaction; the
// records of its runs that started stay, as do their files in the archive.
bool delete_task(data::Db& db, const TaskRef& task, std::string_view person_id);
bool update_general(data::Db& db, const TaskRef& task, std::string_view person_id, const TaskGeneral& general);
bool update_job_server(data::Db& db, const TaskRef& task, std::string_view person_id,
                       const std::optional<std::string>& job_server_id);
bool update_notifications(data::Db& db, const TaskRef& task, std::string_view person_id,
                          const TaskNotifications& notifications);

// The job servers, [Target Job Server ID] and [Common Name], in name order.
std::vector<data::Record> job_servers(data::Db& db);
bool job_server_exists(data::Db& db, std::string_view job_server_id);
// The persons of the organisation who receive task notifications, [ID] and [Common Name],
// in name order.
std::vector<data::Record> notifiable_persons(data::Db& db, std::string_view organisation_id);

// ---------------------------------------------------------------------------------------------
// Navigation

// The page below the task list that is being shown: its web item, event and short name.
struct TaskPage {
  std::string_view item;
  std::string event;
  std::string_view short_name;
};

// The property pages of a task, in the order of their bar.
enum class PropertyPage { general, job_server, schedules, settings, notifications };

// The report-task breadcrumb: Logoff, Home, Report, the record type, the primary grouping
// and the task list, current when no page below it is given. With a property page it is
// followed by the property-page bar with that page current, and on the settings pages by
// their own bar. Ends like the navigation bar.
void task_navigation(frame::Writer& w, const ClassId& id, const std::optional<TaskPage>& page = std::nullopt,
                     const std::optional<std::pair<TaskRef, PropertyPage>>& bar = std::nullopt,
                     std::span<const frame::NavEntry> settings_bar = {});

// The page of an event or form that names no task of the person: the frame, the
// navigation rows that can still be written, and a message instead of the form.
inline constexpr std::string_view kTaskNotFound = "The report was not found: it may have been deleted.";
void task_not_found_page(host::Context& ctx, std::string_view heading, const std::optional<TaskRef>& task,
                         std::string_view message = kTaskNotFound);

// "<FORM METHOD=\"POST\" ACTION=\"…\">" to the item's OnSubmit, and the hidden fields.
void task_form_head(frame::Writer& w, std::string_view item, const ClassId& id,
                    const std::optional<std::string>& task_id = std::nullopt);
// The table of a form: "<TABLE BORDER=0 WIDTH=100%>" and a head of empty cells that wide.
void form_table_head(frame::Writer& w, std::initializer_list<std::string_view> widths);
void form_table_end(frame::Writer& w);
// One row of a form table: the label cell, then the cell of the control, which the page
// writes between the two calls.
void form_row_begin(frame::Writer& w, std::string_view label);
void form_row_end(frame::Writer& w);
// A form table of one labelled list: an option per row, with the value and the text of two
// of its columns.
void record_list(frame::Writer& w, std::string_view label, std::string_view list_name,
                 const std::vector<data::Record>& rows, std::string_view value_column, std::string_view text_column);

struct SubmitButton {
  std::string_view value;  // its text
  std::string_view name;
};
// The right-aligned paragraph of a form's buttons.
void submit_buttons(frame::Writer& w, std::initializer_list<SubmitButton> buttons);

}  // namespace corvane::reports
