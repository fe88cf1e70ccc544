// Two nodes on one PostgreSQL database with the database session store: a browser may be
// served by either node for any request.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "data/ids.h"
#include "data/password.h"
#include "host/dispatch.h"
#include "tests/data/test_db.h"
#include "tests/support/test_server.h"

namespace corvane::testing {
namespace {

using host::URLFor;

void use_shared_database(AppFolder& folder, const data::ConnectionSettings& settings) {
  folder.use_postgresql(settings);
  folder.set("Web", "SessionStore", "database");
}

TEST(ScaleOut, EitherNodeServesTheSameSession) {
  data::testing::TestDatabase database(data::Backend::postgresql);
  AppFolder first, second;
  use_shared_database(first, database.settings());
  use_shared_database(second, database.settings());
  add_person(first, "ada@example.org", "Secret", std::string(4096, '?'));
  TestServer node_a(first), node_b(second);
  Browser at_a(node_a.port());
  auto logon = at_a.post(URLFor("Logon", "OnSubmit"),
                         {{"optAuthentication", "0"}, {"LoginName", "ada@example.org"}, {"Password", "secret"}});
  ASSERT_EQ(parse_location(logon.location).item, "Home");

  Browser at_b(node_b.port());
  at_b.set_session_cookie(at_a.session_cookie());
  auto home = at_b.get(URLFor("Home"));
  EXPECT_EQ(home.status, 200);
  EXPECT_NE(home.body.find(">Dashboard</A>"), std::string::npos);

  // Signing off at one node ends the session at the other.
  EXPECT_EQ(at_b.get(URLFor("Logoff")).status, 200);
  EXPECT_EQ(parse_location(at_a.get(URLFor("Home")).location).item, "Inactive");
}

TEST(ScaleOut, NodesStartingTogetherOnANewDatabaseAllServe) {
  data::testing::TestDatabase database(data::Backend::postgresql);
  constexpr int kNodes = 4;
  std::vector<std::unique_ptr<AppFolder>> folders;
  for (int i = 0; i < kNodes; ++i) {
    folders.push_back(std::make_unique<AppFolder>());
    use_shared_database(*folders.back(), database.settings());
  }
  // Every node creates the schema at its start; they race for it on the empty database.
  std::vector<std::unique_ptr<TestServer>> nodes(kNodes);
  std::vector<std::thread> starting;
  for (int i = 0; i < kNodes; ++i)
    starting.emplace_back([&, i] { nodes[i] = std::make_unique<TestServer>(*folders[i]); });
  for (auto& thread : starting) thread.join();

  for (auto& node : nodes) {
    Browser browser(node->port());
    auto page = browser.post(URLFor("Logon", "OnSubmit"),
                             {{"optAuthentication", "0"}, {"LoginName", "nobody"}, {"Password", "x"}});
    EXPECT_EQ(parse_location(page.location).item, "LogonUserNotFound") << page.location;
  }
}

}  // namespace
}  // namespace corvane::testing
