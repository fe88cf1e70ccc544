// A database that cannot be opened: the server still starts and every page that needs the
// database shows the backend's error on the error page.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "host/dispatch.h"
#include "tests/support/test_server.h"

namespace corvane::testing {
namespace {

TEST(DatabaseUnavailable, PagesShowTheBackendsErrorOnTheErrorPage) {
  AppFolder folder;
  // The database file lies under a folder that does not exist, so the backend cannot open or
  // create it.
  folder.set("SQL Server", "Database", (folder.path() / "no such folder" / "corvane.db").string());
  TestServer server(folder);
  Browser browser(server.port());

  // Pages without the database still work.
  EXPECT_EQ(browser.get(host::URLFor("About")).status, 200);

  // Signing on needs the database. The failure comes back as a 302 to SysError, with the backend's
  // error carried in the target's event.
  auto page = browser.post(host::URLFor("Logon", "OnSubmit"),
                           {{"optAuthentication", "0"}, {"LoginName", "anna"}, {"Password", "x"}});
  ASSERT_EQ(page.status, 302);
  Target target = parse_location(page.location);
  EXPECT_EQ(target.item, "SysError");
  ASSERT_TRUE(target.event);
  // The event text gives the code, the source and the description in this fixed layout.
  EXPECT_TRUE(target.event->starts_with("Error Code: 14<BR>Source: SQLite<BR><BR>Description: ")) << *target.event;
}

// The same server process must pick the database up without a restart.
TEST(DatabaseUnavailable, TheServerServesNormallyOnceTheDatabaseCanBeOpened) {
  AppFolder folder;
  const std::filesystem::path later = folder.path() / "not yet mounted";
  folder.set("SQL Server", "Database", (later / "corvane.db").string());
  TestServer server(folder);
  Browser browser(server.port());
  auto logon = [&browser] {
    auto page = browser.post(host::URLFor("Logon", "OnSubmit"),
                             {{"optAuthentication", "0"}, {"LoginName", "nobody"}, {"Password", "x"}});
    // "nobody" is no user, so LogonUserNotFound can only come back once the database was read.
    return parse_location(page.location).item;
  };
  EXPECT_EQ(logon(), "SysError");

  // The folder appears: within a few retries the pages reach the database.
  std::filesystem::create_directories(later);
  std::string item;
  // Gives up after 100 tries 200 ms apart, about 20 seconds.
  for (int i = 0; i < 100 && item != "LogonUserNotFound"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    item = logon();
  }
  EXPECT_EQ(item, "LogonUserNotFound");
}

TEST(DatabaseUnavailable, AnUnknownProviderIsNamedInTheError) {
  AppFolder folder;
  // The provider value is not one the server knows, and the error text must name it as it was
  // given.
  folder.set("SQL Server", "Provider", "SQLOLEDB.1");
  TestServer server(folder);
  Browser browser(server.port());
  auto page = browser.post(host::URLFor("Logon", "OnSubmit"),
                           {{"optAuthentication", "0"}, {"LoginName", "anna"}, {"Password", "x"}});
  Target target = parse_location(page.location);
  EXPECT_EQ(target.item, "SysError");
  ASSERT_TRUE(target.event);
  EXPECT_NE(target.event->find("SQLOLEDB.1"), std::string::npos) << *target.event;
}

}  // namespace
}  // namespace corvane::testing
