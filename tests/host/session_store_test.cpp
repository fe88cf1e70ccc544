// The session stores under requests of one session that overlap: a log-off racing a slow
// request, two requests that each change a value, and sessions whose time ran out.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "data/schema.h"
#include "host/session.h"
#include "tests/data/test_db.h"

namespace corvane::host {
namespace {

using data::testing::TestDatabase;
using namespace std::chrono_literals;

// The stores every TEST_P runs against; only the two database kinds need a TestDatabase.
enum class StoreKind { memory, sqlite, postgresql };

// Names each instantiation by its store, so a failure reads as, for example,
// "Stores/SessionStoreTest.X/SQLite".
std::string kind_name(const ::testing::TestParamInfo<StoreKind>& info) {
  switch (info.param) {
    case StoreKind::memory: return "Memory";
    case StoreKind::sqlite: return "SQLite";
    case StoreKind::postgresql: return "PostgreSQL";
  }
  return "?";
}

class SessionStoreTest : public ::testing::TestWithParam<StoreKind> {
 protected:
  // Builds the store under test with the given inactivity timeout. For a database kind it keeps
  // the TestDatabase in database_, so the pool the store is given lives for the whole test, and
  // lays the schema before the store is made.
  std::unique_ptr<SessionStore> make_store(std::chrono::seconds timeout) {
    if (GetParam() == StoreKind::memory) return std::make_unique<MemorySessionStore>(timeout);
    database_ = std::make_unique<TestDatabase>(GetParam() == StoreKind::sqlite ? data::Backend::sqlite
                                                                               : data::Backend::postgresql);
    // The lease serves only to lay the schema.
    auto db = database_->pool().lease();
    data::init_schema(*db);
    return std::make_unique<DatabaseSessionStore>(database_->pool(), timeout);
  }

  // Stays null for the memory kind.
  std::unique_ptr<TestDatabase> database_;
};

// The values of a signed-on session; PersonID is checked after updates to show that values nobody
// changed are kept.
const SessionValues kSignedOn = {{"PersonID", std::string("{P}")}, {"CommonName", std::string("Anna")}};

TEST_P(SessionStoreTest, ARequestEndingAfterALogOffDoesNotBringTheSessionBack) {
  auto store = make_store(20min);
  store->create("s", kSignedOn);
  // A slow request read the session; meanwhile the log-off ends it.
  Session slow("s", *store->load("s"));
  store->erase("s");
  slow.set("QuickViewDateRange", std::string("x"));
  // Neither the update nor the touch that follows the erase may write the row again, so the load
  // must find nothing.
  store->update("s", slow.changes());
  store->touch("s");
  EXPECT_FALSE(store->load("s"));
}

TEST_P(SessionStoreTest, TwoRequestsOfOneSessionEachKeepTheValueTheyWrote) {
  auto store = make_store(20min);
  store->create("s", kSignedOn);
  // Both requests load the same values before either writes. A store that wrote back whole value
  // sets would let the second update drop DashboardDate.
  Session first("s", *store->load("s"));
  Session second("s", *store->load("s"));
  first.set("DashboardDate", std::string("2009-03-05"));
  second.set("QuickViewDateRange", std::string("range"));
  store->update("s", first.changes());
  store->update("s", second.changes());

  auto values = store->load("s");
  ASSERT_TRUE(values);
  Session after("s", *values);
  EXPECT_EQ(after.text("DashboardDate"), "2009-03-05");
  EXPECT_EQ(after.text("QuickViewDateRange"), "range");
  EXPECT_EQ(after.text("PersonID"), "{P}");
}

TEST_P(SessionStoreTest, ManyRequestsAtOnceLoseNoValue) {
  auto store = make_store(20min);
  store->create("s", kSignedOn);
  std::vector<std::thread> requests;
  for (int i = 0; i < 8; ++i) {
    // Each of the eight threads loads, sets its own key and updates. All eight keys must be there
    // afterwards, so updates that overlap have to merge. The threads hold store by reference and
    // are joined before it goes away.
    requests.emplace_back([&store, i] {
      Session request("s", *store->load("s"));
      request.set("Value" + std::to_string(i), std::to_string(i));
      store->update("s", request.changes());
    });
  }
  for (auto& request : requests) request.join();
  Session after("s", *store->load("s"));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(after.text("Value" + std::to_string(i)), std::to_string(i)) << i;
}

TEST_P(SessionStoreTest, AnExpiredSessionIsNotRevivedByALateRequest) {
  auto store = make_store(1s);
  store->create("s", kSignedOn);
  // Sleeps past the one-second timeout, so the session has expired before touch runs.
  std::this_thread::sleep_for(2100ms);
  store->touch("s");
  // The late request works from values it held before expiry, since a load now gives nothing.
  Session late("s", kSignedOn);
  late.set("DashboardDate", std::string("x"));
  store->update("s", late.changes());
  EXPECT_FALSE(store->load("s"));
}

// Runs each TEST_P once for every store kind, named by kind_name.
INSTANTIATE_TEST_SUITE_P(Stores, SessionStoreTest,
                         ::testing::Values(StoreKind::memory, StoreKind::sqlite, StoreKind::postgresql), kind_name);

TEST(DatabaseSessionStore, SweepsExpiredRowsAndKeepsLiveOnes) {
  TestDatabase database(data::Backend::sqlite);
  {
    auto db = database.pool().lease();
    data::init_schema(*db);
  }
  // Two stores share one pool. Sweeping from the long-lived store still removes "old", so a sweep
  // goes by each row's stored expiry and not by the sweeping store's own timeout.
  DatabaseSessionStore short_lived(database.pool(), 1s);
  DatabaseSessionStore long_lived(database.pool(), 20min);
  short_lived.create("old", kSignedOn);
  long_lived.create("live", kSignedOn);
  std::this_thread::sleep_for(2100ms);
  // sweep returns the count of rows it removed.
  EXPECT_EQ(long_lived.sweep(), 1);
  auto db = database.pool().lease();
  auto rows = db->query("SELECT [Session ID] FROM [Web Session]");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].text("Session ID"), "live");
}

TEST(DatabaseSessionStore, ExpiryIsKeptInUniversalTime) {
  TestDatabase database(data::Backend::sqlite);
  auto db = database.pool().lease();
  data::init_schema(*db);
  DatabaseSessionStore store(database.pool(), 20min);
  store.create("s", kSignedOn);
  auto expires = db->query_one("SELECT [Expires] FROM [Web Session]")->date("Expires");
  ASSERT_TRUE(expires);
  // The expiry should be UTC now plus twenty minutes. The five-second margin covers the time since
  // create, while an expiry kept in local time would be off by the zone offset.
  auto expected = data::DateTime::utc_now().add_seconds(20 * 60);
  EXPECT_LE(std::abs(expires->seconds() - expected.seconds()), 5);
}

}  // namespace
}  // namespace corvane::host
