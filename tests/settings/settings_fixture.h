#pragma once

// The settings pages' fixture: the report pages' fixture with a calls report task of the
// signed-on person, and helpers that read and write the task's settings text and post the
// forms of its pages.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/reports/report_fixture.h"

namespace corvane::settings::testing {

using namespace reports::testing;

using Fields = std::vector<std::pair<std::string, std::string>>;

inline const std::string kHS = "\r\n\n\r\n";
inline const std::string kSS = "\r\n\n\n\r\n";
// A stored section: its header, the header separator, the body and the section separator.
inline std::string section(const std::string& header, const std::string& body) { return header + kHS + body + kSS; }

// Calls by Chargee, so that the Mapping page applies.
inline constexpr std::string_view kCalls = "15011500";

class SettingsFixture : public ReportFixture {
 protected:
  SettingsFixture() {
    session_.set("UserIsAppAdmin", false);
    task_ = add_task(kMe, "Calls", kCalls);
  }

  std::string settings_text() {
    return db()->query_one("SELECT [Additional Parameters] FROM [Task] WHERE [Task ID] = ?", {task_})
        ->text("Additional Parameters");
  }
  void set_settings_text(const std::string& text) {
    db()->execute("UPDATE [Task] SET [Additional Parameters] = ? WHERE [Task ID] = ?", {text, task_});
  }

  std::string task_event() const { return event_of(task_, kCalls); }

  // Posts the task's hidden fields and more to a handler.
  void post(void (*handler)(host::Context&), Fields more) { submit(handler, task_fields(std::move(more))); }
  // The same to the handler of the task's event, as a form posted to a page's own event.
  std::string post_event(void (*handler)(host::Context&, std::string_view), Fields more) {
    return event(handler, task_event(), task_fields(std::move(more)));
  }

  Fields task_fields(Fields more) const {
    Fields fields = {{"ObjectClassID", std::string(kCalls)}, {"TaskID", task_}};
    fields.insert(fields.end(), more.begin(), more.end());
    return fields;
  }

  std::string task_;
};

}  // namespace corvane::settings::testing
