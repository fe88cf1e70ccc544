// The nine queries on both backends against figures worked out from the fixture rows.
#include <gtest/gtest.h>

#include "dashboard/queries.h"
#include "data/schema.h"
#include "tests/dashboard/call_fixture.h"
#include "tests/data/test_db.h"

namespace corvane::dashboard {
namespace {

using data::Backend;
using data::DateTime;
using data::testing::TestDatabase;
using namespace corvane::dashboard::testing;

const DateTime kDay = DateTime::from_parts(2009, 3, 5);

// Counts and durations must match exactly. Costs are sums of doubles that the query and the
// fixture may add in different orders, so they are compared within 1e-9.
void expect_same(const CallFigures& actual, const CallFigures& expected, const std::string& where) {
  EXPECT_EQ(actual.volume, expected.volume) << where;
  EXPECT_EQ(actual.total_duration, expected.total_duration) << where;
  EXPECT_EQ(actual.average_duration, expected.average_duration) << where;
  EXPECT_EQ(actual.max_duration, expected.max_duration) << where;
  EXPECT_NEAR(actual.total_cost, expected.total_cost, 1e-9) << where;
  EXPECT_NEAR(actual.average_cost, expected.average_cost, 1e-9) << where;
  EXPECT_NEAR(actual.max_cost, expected.max_cost, 1e-9) << where;
}

// Rows are compared position by position, so the ranking and its order among ties must agree too.
// A size mismatch stops the comparison before any indexing.
void expect_same(const std::vector<CallEntry>& actual, const std::vector<CallEntry>& expected,
                 const std::string& list) {
  ASSERT_EQ(actual.size(), expected.size()) << list;
  for (std::size_t i = 0; i < actual.size(); ++i) {
    const std::string where = list + " row " + std::to_string(i);
    EXPECT_EQ(actual[i].date, expected[i].date) << where;
    EXPECT_EQ(actual[i].number, expected[i].number) << where;
    EXPECT_EQ(actual[i].description, expected[i].description) << where;
    EXPECT_EQ(actual[i].zone, expected[i].zone) << where;
    EXPECT_EQ(actual[i].duration, expected[i].duration) << where;
    EXPECT_NEAR(actual[i].cost, expected[i].cost, 1e-9) << where;
  }
}

void expect_same(const std::vector<NumberEntry>& actual, const std::vector<NumberEntry>& expected,
                 const std::string& list) {
  ASSERT_EQ(actual.size(), expected.size()) << list;
  for (std::size_t i = 0; i < actual.size(); ++i) {
    const std::string where = list + " row " + std::to_string(i);
    EXPECT_EQ(actual[i].number, expected[i].number) << where;
    EXPECT_EQ(actual[i].description, expected[i].description) << where;
    EXPECT_EQ(actual[i].destination, expected[i].destination) << where;
    EXPECT_EQ(actual[i].volume, expected[i].volume) << where;
    EXPECT_NEAR(actual[i].cost, expected[i].cost, 1e-9) << where;
  }
}

// The loops run over the actual arrays and index the expected arrays and the category tables by
// the same position, so both results must hold the same fixed categories. Each failure names the
// chart and the category label.
void expect_same(const DashboardFigures& actual, const DashboardFigures& expected) {
  for (std::size_t i = 0; i < actual.direction.size(); ++i)
    expect_same(actual.direction[i], expected.direction[i], std::string("direction ") + kDirectionCategories[i].label.data());
  for (std::size_t i = 0; i < actual.status.size(); ++i)
    expect_same(actual.status[i], expected.status[i], std::string("status ") + kStatusCategories[i].label.data());
  for (std::size_t i = 0; i < actual.destination.size(); ++i)
    expect_same(actual.destination[i], expected.destination[i],
                std::string("destination ") + kDestinationCategories[i].label.data());
  for (std::size_t i = 0; i < actual.ring_time.size(); ++i) {
    const std::string where = std::string("ring ") + kRingTimeCategories[i].label.data();
    EXPECT_EQ(actual.ring_time[i].calls, expected.ring_time[i].calls) << where;
    EXPECT_EQ(actual.ring_time[i].answered, expected.ring_time[i].answered) << where;
    EXPECT_EQ(actual.ring_time[i].missed, expected.ring_time[i].missed) << where;
    EXPECT_EQ(actual.ring_time[i].average_ring_time, expected.ring_time[i].average_ring_time) << where;
  }
  expect_same(actual.calls_by_cost, expected.calls_by_cost, "calls by cost");
  expect_same(actual.outbound_by_duration, expected.outbound_by_duration, "outbound by duration");
  expect_same(actual.inbound_by_duration, expected.inbound_by_duration, "inbound by duration");
  expect_same(actual.numbers_by_cost, expected.numbers_by_cost, "numbers by cost");
  expect_same(actual.numbers_by_frequency, expected.numbers_by_frequency, "numbers by frequency");
}

// Each instance gets its own database for the backend in the parameter, with the schema created in
// the constructor. database_ is declared before lease_, so the pool exists when the one lease is
// taken and outlives it; every insert and query in a test goes through that lease.
class DashboardFiguresTest : public ::testing::TestWithParam<Backend> {
 protected:
  DashboardFiguresTest() { data::init_schema(db()); }
  data::Db& db() { return *lease_; }

  TestDatabase database_{GetParam()};
  data::Database::Lease lease_ = database_.pool().lease();
};

TEST_P(DashboardFiguresTest, MixedDaysMatchFiguresCountedFromTheRows) {
  // Each seed writes its day ten days after kDay's multiple: seed 1 gives 15 March, 2 gives 25
  // March, 3 gives 4 April 2009. Rows of earlier seeds stay in the table, and the scopes must keep
  // them out.
  for (std::uint64_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    const DateTime day = kDay.add_days(static_cast<std::int64_t>(seed) * 10);
    const std::vector<Call> calls = mixed_day(day, seed);
    insert_calls(db(), calls);

    // The expected figures use the half-open range from the day's midnight to the next midnight.
    const DashboardFigures one_day = load_figures(db(), day_scope(kOrganisation, kPerson, day));
    expect_same(one_day, expected_figures(calls, day, day.add_days(1)));
    // The fixture is rich enough to fill every list and to leave calls out of each.
    EXPECT_EQ(one_day.calls_by_cost.size(), 10u);
    // direction[0] has key "1", the outbound code.
    EXPECT_GT(one_day.direction[0].volume, 10);

    // From midnight on, with no end: the next day's first call counts too.
    const DashboardFigures from_midnight = load_figures(db(), from_scope(kOrganisation, kPerson, day));
    // The open-ended scope agrees with this seed's calls alone only because seeds run in rising
    // day order. When a seed is checked, the earlier seeds' rows lie before its day, and the later
    // seeds' rows are not inserted yet.
    expect_same(from_midnight, expected_figures(calls, day, std::nullopt));
    EXPECT_EQ(from_midnight.direction[0].volume, one_day.direction[0].volume + 1);
  }
}

// Each case is an outbound external call, because the default Call has direction 1 and internal 1.
// Band upper edges are inclusive: 10 is band 0, 11 is band 1, 60 is band 3 and 61 is band 4. A
// ring time of 0 still lands in band 0.
TEST_P(DashboardFiguresTest, RingTimeBandsAndDestinationClassesAtTheirEdges) {
  struct RingCase {
    std::optional<int> ring_time;
    std::optional<std::size_t> band;  // none: the call is in no band
  };
  const RingCase rings[] = {{0, 0},  {10, 0}, {11, 1}, {20, 1}, {21, 2}, {30, 2},
                            {31, 3}, {60, 3}, {61, 4}, {600, 4}, {std::nullopt, std::nullopt}};
  struct ClassCase {
    std::optional<int> category;
    std::string_view label;
  };
  // Category 0 or below and NULL give Unknown, 2 and 4 give Local, 5 and 6 give National, 7 and 8
  // give Mobile or Pager, and 10 and above, as with 42, give International.
  const ClassCase classes[] = {{-5, "Unknown"},        {0, "Unknown"},         {std::nullopt, "Unknown"},
                               {1, "Service"},         {2, "Local"},           {4, "Local"},
                               {5, "National"},        {6, "National"},        {7, "Mobile or Pager"},
                               {8, "Mobile or Pager"}, {9, "Toll-free"},       {10, "International"},
                               {42, "International"}};
  // Each case is the only call of its own day.
  std::int64_t offset = 0;
  // The 11 ring cases take days 1 to 11 after kDay, and the 13 class cases continue from day 12,
  // so no two cases share a day.
  for (const RingCase& c : rings) {
    Call call;
    call.when = kDay.add_days(++offset).add_seconds(3600);
    call.ring_time = c.ring_time;
    insert_calls(db(), {call});
    const DashboardFigures f = load_figures(db(), day_scope(kOrganisation, kPerson, call.when));
    // c.band is compared as an optional, so the NULL case expects 0 in every band.
    for (std::size_t band = 0; band < f.ring_time.size(); ++band)
      EXPECT_EQ(f.ring_time[band].calls, c.band == band ? 1 : 0)
          << "ring time " << c.ring_time.value_or(-1) << " in " << kRingTimeCategories[band].label;
  }
  for (const ClassCase& c : classes) {
    Call call;
    call.when = kDay.add_days(++offset).add_seconds(3600);
    call.category = c.category;
    insert_calls(db(), {call});
    const DashboardFigures f = load_figures(db(), day_scope(kOrganisation, kPerson, call.when));
    for (std::size_t i = 0; i < f.destination.size(); ++i)
      EXPECT_EQ(f.destination[i].volume, kDestinationCategories[i].label == c.label ? 1 : 0)
          << "category " << c.category.value_or(-99) << " in " << kDestinationCategories[i].label;
  }
}

TEST_P(DashboardFiguresTest, ADayWithoutCallsOfThePersonHasZeroRowsAndEmptyLists) {
  // Calls of the day by someone else, and the person's calls of other days.
  std::vector<Call> calls = mixed_day(kDay, 7);
  // Every call of kPerson in kOrganisation moves to kOtherPerson, including the ones just outside
  // the day. What remains with kPerson's id is only in the other organisation.
  for (Call& c : calls)
    if (c.person == kPerson && c.organisation == kOrganisation) c.person = kOtherPerson;
  // One second before midnight, this is the person's only call in the organisation, and it tests
  // the scope's lower edge.
  Call before;
  before.when = kDay.add_seconds(-1);
  calls.push_back(before);
  insert_calls(db(), calls);

  const DashboardFigures f = load_figures(db(), day_scope(kOrganisation, kPerson, kDay));
  for (const auto& row : f.direction) EXPECT_EQ(row.volume, 0);
  for (const auto& row : f.status) EXPECT_EQ(row.volume, 0);
  for (const auto& row : f.ring_time) EXPECT_EQ(row.calls, 0);
  for (const auto& row : f.destination) EXPECT_EQ(row.volume, 0);
  EXPECT_TRUE(f.calls_by_cost.empty());
  EXPECT_TRUE(f.outbound_by_duration.empty());
  EXPECT_TRUE(f.inbound_by_duration.empty());
  EXPECT_TRUE(f.numbers_by_cost.empty());
  EXPECT_TRUE(f.numbers_by_frequency.empty());
}

TEST_P(DashboardFiguresTest, ScopeValuesAreBoundNotWrittenIntoTheStatement) {
  // The person value carries quotes. No query text may contain it, so it can reach the database
  // only as a bound parameter. No stored person equals it, so nothing counts.
  const std::string hostile = "{x}' OR '1'='1";
  CallScope scope = day_scope(kOrganisation, hostile, kDay);
  for (Query q : kQueries) EXPECT_EQ(query_sql(q, scope).find(hostile), std::string::npos);
  insert_calls(db(), mixed_day(kDay, 4));
  const DashboardFigures f = load_figures(db(), scope);
  // The External and Internal rows together must be zero.
  EXPECT_EQ(f.status[0].volume + f.status[1].volume, 0);
}

// Every query reads the person's rows of the day through the index on organisation, person
// and date; none scans the table.
TEST_P(DashboardFiguresTest, EveryQueryUsesThePersonDateIndex) {
  insert_calls(db(), mixed_day(kDay, 5));
  const std::string index = "IX_Call Detail Record_Chargee Indicator Linked Person";
  for (const CallScope& scope :
       {day_scope(kOrganisation, kPerson, kDay), from_scope(kOrganisation, kPerson, kDay)}) {
    for (Query q : kQueries) {
      std::string plan;
      // In SQLite's plan, each row's detail text must name the index, and no row may scan the
      // table.
      if (GetParam() == Backend::sqlite) {
        for (const data::Record& row : db().query("EXPLAIN QUERY PLAN " + query_sql(q, scope), query_parameters(scope)))
          plan += row.text("detail") + "\n";
        EXPECT_NE(plan.find("USING INDEX " + index), std::string::npos) << plan;
        EXPECT_EQ(plan.find("SCAN Call Detail Record"), std::string::npos) << plan;
      } else {
        // A table this small is cheaper to read whole; with that way closed the planner must
        // still find the index usable for the condition.
        db().execute("SET enable_seqscan = off");
        for (const data::Record& row : db().query("EXPLAIN " + query_sql(q, scope), query_parameters(scope)))
          plan += row.text("QUERY PLAN") + "\n";
        // Sequential scans are turned back on before the next statement, since the lease's
        // connection serves every later query in the test.
        db().execute("SET enable_seqscan = on");
        EXPECT_NE(plan.find(index), std::string::npos) << plan;
      }
    }
  }
}

// Each TEST_P runs once per backend, and the instance is named by backend_name.
INSTANTIATE_TEST_SUITE_P(Backends, DashboardFiguresTest, data::testing::kBothBackends, data::testing::backend_name);

}  // namespace
}  // namespace corvane::dashboard
