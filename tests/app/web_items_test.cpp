// The one table of web items: the sign-on guard and the forced password change hold for
// every item and every handler it has, and nothing else is sent there.
#include "app/web_items.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "data/schema.h"

namespace corvane::app {
namespace {

using host::Guard;
using host::URLFor;

// The three handler slots an item may have. In the trace they appear as numbers: respond 0,
// user_event 1, submit 2.
enum class Kind { respond, user_event, submit };

// Runs one handler of an item as a request with these session values would reach it, and
// gives the redirect it made (empty when it wrote a page).
std::string run(const host::WebItem& item, Kind kind, const host::SessionValues& values,
                const host::Services& services) {
  // dispatch finds the item by request.item in the table installed by the fixture. The event text
  // "Calls" stands for any user event, and "OnSubmit" selects the submit handler.
  host::Request request;
  request.item = std::string(item.name);
  if (kind == Kind::user_event) request.event = "Calls";
  if (kind == Kind::submit) request.event = "OnSubmit";
  host::Session session("id", values);
  host::Response response;
  host::Context context(request, session, response, services);
  host::dispatch(context);
  // A handler that wrote a page leaves no redirect, which comes back as the empty string.
  return response.redirect_url().value_or("");
}

class WebItemTable : public ::testing::Test {
 protected:
  // Opens a fresh database file with the schema in a random temporary folder, so handlers that
  // query find their tables. The lease is released when the constructor's scope ends.
  WebItemTable() {
    std::random_device random;
    folder_ = std::filesystem::temp_directory_path() / ("corvane-items-" + std::to_string(random()));
    std::filesystem::create_directories(folder_);
    data::ConnectionSettings settings;
    settings.app_folder = folder_;
    settings.database = (folder_ / "items.db").string();
    database_ = data::Database::open(settings, 1);
    auto db = database_->lease();
    data::init_schema(*db);
    services_.database = database_.get();
    services_.app_folder = folder_;
    host::install_web_items(web_items());
  }
  // The database is released before the folder is removed, so its file is no longer in use when
  // deleted.
  ~WebItemTable() override {
    database_.reset();
    std::filesystem::remove_all(folder_);
  }

  std::filesystem::path folder_;
  std::unique_ptr<data::Database> database_;
  host::Services services_;
};

TEST_F(WebItemTable, TheGuardAndTheForcedChangeHoldForEveryHandler) {
  const host::SessionValues nobody;
  // A signed-on person whose password must be changed. Together with the empty session, these are
  // the two states each guard has to separate.
  const host::SessionValues change_pending = {{"PersonID", std::string("{11111111-2222-3333-4444-555555555555}")},
                                              {"PwdMustChange", true}};
  const std::string inactive = URLFor("Inactive");
  const std::string forced_change = URLFor("LogonPwdMustChange");
  int handlers = 0;
  for (const host::WebItem& item : web_items()) {
    for (Kind kind : {Kind::respond, Kind::user_event, Kind::submit}) {
      bool present = kind == Kind::respond      ? item.respond != nullptr
                     : kind == Kind::user_event ? item.user_event != nullptr
                                                : item.on_submit != nullptr;
      if (!present) continue;
      ++handlers;
      SCOPED_TRACE(std::string(item.name) + " handler " + std::to_string(static_cast<int>(kind)));
      const std::string anonymous = run(item, kind, nobody, services_);
      const std::string pending = run(item, kind, change_pending, services_);
      // An open item never sends either session to Inactive or to the forced change. signed_on
      // sends anonymous requests to Inactive and pending ones to the change page.
      // signed_on_change_pending, the change page's own guard, refuses anonymous requests but lets
      // the pending person through.
      switch (item.guard) {
        case Guard::open:
          EXPECT_NE(anonymous, inactive);
          EXPECT_NE(pending, forced_change);
          break;
        case Guard::signed_on:
          EXPECT_EQ(anonymous, inactive);
          EXPECT_EQ(pending, forced_change);
          break;
        case Guard::signed_on_change_pending:
          EXPECT_EQ(anonymous, inactive);
          EXPECT_NE(pending, inactive);
          break;
      }
    }
  }
  // Makes sure at least one handler was exercised, so an empty table cannot pass without checking
  // anything.
  EXPECT_GT(handlers, 0);
}

// Only items lacking a respond handler are asked to respond. With an empty session they must
// neither redirect nor fail.
TEST_F(WebItemTable, ItemsWithoutAHandlerForTheEventAnswerNothing) {
  for (const host::WebItem& item : web_items()) {
    if (item.respond != nullptr) continue;
    EXPECT_EQ(run(item, Kind::respond, {}, services_), "") << item.name;
  }
}

}  // namespace
}  // namespace corvane::app
