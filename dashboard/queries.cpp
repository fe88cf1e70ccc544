#include "dashboard/queries.h"

#include <algorithm>
#include <cmath>

namespace corvane::dashboard {
namespace {

using data::Record;

// Every statement reads the calls of the signed-on person in his or her organisation from
// the start of the period on; the columns of this condition lead the index
// [IX_Call Detail Record_Chargee Indicator Linked Person], so each query reads only that
// person's rows of the period through it.
inline constexpr std::string_view kScope =
    "\nWHERE [Organisation ID] = ?"
    "\n  AND [Chargee Indicator Linked Person] = ?"
    "\n  AND [Date/Time Origination] >= ?";
inline constexpr std::string_view kScopeEnd = "\n  AND [Date/Time Origination] < ?";

// A statement in three pieces around the scope condition.
struct Statement {
  std::string_view select;      // the select list and FROM
  std::string_view conditions;  // the query's own conditions, each starting "AND"
  std::string_view tail;        // grouping, order and row limit
};

// A call with no recorded ring time belongs to no band (it would otherwise fall into the
// last one); a missing destination category counts as unknown.
inline constexpr Statement kStatements[] = {
    // Direction: external calls by direction.
    {"SELECT [Direction]"
     "\n    , COUNT(*) AS [VOLUME]"
     "\n    , SUM([Connected Duration]) AS [TTLDURATION]"
     "\n    , AVG([Connected Duration]) AS [AVGDURATION]"
     "\n    , MAX([Connected Duration]) AS [MAXDURATION]"
     "\nFROM [Call Detail Record]",
     "\n  AND [Internal] = 1",
     "\nGROUP BY [Direction]"},
    // Status: external and internal calls, in either direction.
    {"SELECT [Internal]"
     "\n    , COUNT(*) AS [VOLUME]"
     "\n    , SUM([Connected Duration]) AS [TTLDURATION]"
     "\n    , AVG([Connected Duration]) AS [AVGDURATION]"
     "\n    , MAX([Connected Duration]) AS [MAXDURATION]"
     "\nFROM [Call Detail Record]",
     "\n  AND [Direction] IN (1, 2)",
     "\nGROUP BY [Internal]"},
    // Ring time: outbound external calls by ring-time band.
    {"SELECT CASE"
     "\n        WHEN [Ring Time] <= 10 THEN '10'"
     "\n        WHEN [Ring Time] <= 20 THEN '20'"
     "\n        WHEN [Ring Time] <= 30 THEN '30'"
     "\n        WHEN [Ring Time] <= 60 THEN '60'"
     "\n        ELSE '60+'"
     "\n    END AS [RINGSTAT]"
     "\n    , SUM(CASE [Answer Status] WHEN 2 THEN 1 ELSE 0 END) AS [ANSWERED]"
     "\n    , SUM(CASE [Answer Status] WHEN 1 THEN 1 ELSE 0 END) AS [MISSED]"
     "\n    , COUNT(*) AS [CALLS]"
     "\n    , AVG([Ring Time]) AS [AVGRINGTIME]"
     "\nFROM [Call Detail Record]",
     "\n  AND [Direction] = 1"
     "\n  AND [Internal] = 1"
     "\n  AND [Ring Time] IS NOT NULL",
     // The band is the first column: grouping by its position keeps the expression in one place.
     "\nGROUP BY 1"},
    // Destination: outbound external calls by destination class.
    {"SELECT CASE"
     "\n        WHEN [Billing Network Destination Category] IS NULL"
     "\n          OR [Billing Network Destination Category] <= 0 THEN 'Unknown'"
     "\n        WHEN [Billing Network Destination Category] <= 1 THEN 'Service'"
     "\n        WHEN [Billing Network Destination Category] <= 4 THEN 'Local'"
     "\n        WHEN [Billing Network Destination Category] <= 6 THEN 'National'"
     "\n        WHEN [Billing Network Destination Category] <= 8 THEN 'Mobile or Pager'"
     "\n        WHEN [Billing Network Destination Category] <= 9 THEN 'Toll free'"
     "\n        ELSE 'International'"
     "\n    END AS [DESTINATION]"
     "\n    , COUNT(*) AS [VOLUME]"
     "\n    , SUM([Connected Duration]) AS [TTLDURATION]"
     "\n    , AVG([Connected Duration]) AS [AVGDURATION]"
     "\n    , MAX([Connected Duration]) AS [MAXDURATION]"
     "\n    , SUM([Chargee Indicator Charge]) AS [TTLCOST]"
     "\n    , AVG([Chargee Indicator Charge]) AS [AVGCOST]"
     "\n    , MAX([Chargee Indicator Charge]) AS [MAXCOST]"
     "\nFROM [Call Detail Record]",
     "\n  AND [Direction] = 1"
     "\n  AND [Internal] = 1",
     // The destination class is the first column: grouping by its position keeps the
     // expression in one place.
     "\nGROUP BY 1"},
    // Top 10 calls by cost. Ties and calls without a charge are ordered the same way on
    // every backend (NULL sorts last, then the earlier call first).
    {"SELECT [Date/Time Origination] AS [DATE]"
     "\n    , [Contact Number] AS [NUMBER]"
     "\n    , [Contact Description] AS [DESCRIPTION]"
     "\n    , [Destination Metering Zone] AS [DESTINATION]"
     "\n    , [Connected Duration] AS [CONNECTEDDURATION]"
     "\n    , [Chargee Indicator Charge] AS [COST]"
     "\nFROM [Call Detail Record]",
     "\n  AND [Direction] = 1"
     "\n  AND [Internal] = 1",
     "\nORDER BY [Chargee Indicator Charge] DESC NULLS LAST, [Date/Time Origination], [Row ID]"
     "\nLIMIT 10"},
    // Top 10 outbound calls by duration.
    {"SELECT [Date/Time Origination] AS [DATE]"
     "\n    , [Contact Number] AS [NUMBER]"
     "\n    , [Contact Description] AS [DESCRIPTION]"
     "\n    , [Destination Metering Zone] AS [EXCHANGE]"
     "\n    , [Connected Duration] AS [CONNECTED_DURATION]"
     "\nFROM [Call Detail Record]",
     "\n  AND [Internal] = 1"
     "\n  AND [Direction] = 1",
     "\nORDER BY [Connected Duration] DESC NULLS LAST, [Date/Time Origination], [Row ID]"
     "\nLIMIT 10"},
    // Top 10 inbound calls by duration, with the exchange they came from.
    {"SELECT [Date/Time Origination] AS [DATE]"
     "\n    , [Contact Number] AS [NUMBER]"
     "\n    , [Contact Description] AS [DESCRIPTION]"
     "\n    , [Originating Metering Zone] AS [EXCHANGE]"
     "\n    , [Connected Duration] AS [CONNECTED_DURATION]"
     "\nFROM [Call Detail Record]",
     "\n  AND [Internal] = 1"
     "\n  AND [Direction] = 2",
     "\nORDER BY [Connected Duration] DESC NULLS LAST, [Date/Time Origination], [Row ID]"
     "\nLIMIT 10"},
    // Top 10 numbers by cost.
    {"SELECT [Contact Number] AS [NUMBER]"
     "\n    , [Contact Description] AS [DESCRIPTION]"
     "\n    , [Destination Metering Zone] AS [DESTINATION]"
     "\n    , COUNT(*) AS [VOLUME]"
     "\n    , SUM([Chargee Indicator Charge]) AS [COST]"
     "\nFROM [Call Detail Record]",
     "\n  AND [Direction] = 1"
     "\n  AND [Internal] = 1"
     "\n  AND [Contact Number] <> ''",
     "\nGROUP BY [Contact Number]"
     "\n    , [Contact Description]"
     "\n    , [Destination Metering Zone]"
     "\nORDER BY SUM([Chargee Indicator Charge]) DESC NULLS LAST"
     "\n    , [Contact Number], [Contact Description], [Destination Metering Zone]"
     "\nLIMIT 10"},
    // Top 10 numbers by the number of answered calls.
    {"SELECT [Contact Number] AS [NUMBER]"
     "\n    , [Contact Description] AS [DESCRIPTION]"
     "\n    , [Destination Metering Zone] AS [DESTINATION]"
     "\n    , SUM([Chargee Indicator Charge]) AS [COST]"
     "\n    , COUNT(*) AS [VOLUME]"
     "\nFROM [Call Detail Record]",
     "\n  AND [Direction] = 1"
     "\n  AND [Internal] = 1"
     "\n  AND [Answer Status] = 2"
     "\n  AND [Contact Number] <> ''",
     "\nGROUP BY [Contact Number]"
     "\n    , [Contact Description]"
     "\n    , [Destination Metering Zone]"
     "\nORDER BY COUNT(*) DESC"
     "\n    , [Contact Number], [Contact Description], [Destination Metering Zone]"
     "\nLIMIT 10"},
};
static_assert(std::size(kStatements) == std::size(kQueries));

// Averages are shown in whole seconds, cut towards zero as an integer average is.
std::int64_t whole_seconds(const Record& row, std::string_view column) {
  return static_cast<std::int64_t>(std::trunc(row.real(column)));
}

// The index of the category whose key the row's column holds; none for values outside the
// chart (a direction other than 1 and 2, for instance).
template <std::size_t N>
std::optional<std::size_t> category_of(const Record& row, std::string_view column,
                                       const ChartCategory (&categories)[N]) {
  const std::string key = row.text(column);
  for (std::size_t i = 0; i < N; ++i)
    if (categories[i].key == key) return i;
  return std::nullopt;
}

CallFigures call_figures(const Record& row) {
  CallFigures f;
  f.volume = row.integer("VOLUME");
  f.total_duration = row.integer("TTLDURATION");
  f.average_duration = whole_seconds(row, "AVGDURATION");
  f.max_duration = row.integer("MAXDURATION");
  if (row.has("TTLCOST")) {
    f.total_cost = row.real("TTLCOST");
    f.average_cost = row.real("AVGCOST");
    f.max_cost = row.real("MAXCOST");
  }
  return f;
}

template <std::size_t N>
void fill_chart(const std::vector<Record>& rows, std::string_view column, const ChartCategory (&categories)[N],
                std::array<CallFigures, N>& chart) {
  for (const Record& row : rows)
    if (auto i = category_of(row, column, categories)) chart[*i] = call_figures(row);
}

CallEntry call_entry(const Record& row, std::string_view zone, std::string_view duration) {
  CallEntry e;
  e.date = row.date("DATE");
  e.number = row.text("NUMBER");
  e.description = row.text("DESCRIPTION");
  e.zone = row.text(zone);
  e.duration = row.integer(duration);
  if (row.has("COST")) e.cost = row.real("COST");
  return e;
}

NumberEntry number_entry(const Record& row) {
  return {row.text("NUMBER"), row.text("DESCRIPTION"), row.text("DESTINATION"), row.integer("VOLUME"),
          row.real("COST")};
}

}  // namespace

CallScope day_scope(std::string organisation_id, std::string person_id, data::DateTime day) {
  data::DateTime midnight = day.date_only();
  return {std::move(organisation_id), std::move(person_id), midnight, midnight.add_days(1)};
}

CallScope from_scope(std::string organisation_id, std::string person_id, data::DateTime day) {
  return {std::move(organisation_id), std::move(person_id), day.date_only(), std::nullopt};
}

std::string query_sql(Query query, const CallScope& scope) {
  const Statement& s = kStatements[static_cast<std::size_t>(query)];
  std::string sql;
  sql.reserve(s.select.size() + kScope.size() + kScopeEnd.size() + s.conditions.size() + s.tail.size());
  sql += s.select;
  sql += kScope;
  if (scope.until) sql += kScopeEnd;
  sql += s.conditions;
  sql += s.tail;
  return sql;
}

std::vector<data::Value> query_parameters(const CallScope& scope) {
  std::vector<data::Value> params{scope.organisation_id, scope.person_id, scope.from};
  if (scope.until) params.emplace_back(*scope.until);
  return params;
}

DashboardFigures load_figures(data::Db& db, const CallScope& scope) {
  const std::vector<data::Value> params = query_parameters(scope);
  auto run = [&](Query q) { return db.query(query_sql(q, scope), params); };

  DashboardFigures f;
  fill_chart(run(Query::direction), "Direction", kDirectionCategories, f.direction);
  fill_chart(run(Query::status), "Internal", kStatusCategories, f.status);
  for (const Record& row : run(Query::ring_time)) {
    auto i = category_of(row, "RINGSTAT", kRingTimeCategories);
    if (!i) continue;
    f.ring_time[*i] = {row.integer("CALLS"), row.integer("ANSWERED"), row.integer("MISSED"),
                       whole_seconds(row, "AVGRINGTIME")};
  }
  fill_chart(run(Query::destination), "DESTINATION", kDestinationCategories, f.destination);

  for (const Record& row : run(Query::calls_by_cost))
    f.calls_by_cost.push_back(call_entry(row, "DESTINATION", "CONNECTEDDURATION"));
  for (const Record& row : run(Query::outbound_by_duration))
    f.outbound_by_duration.push_back(call_entry(row, "EXCHANGE", "CONNECTED_DURATION"));
  for (const Record& row : run(Query::inbound_by_duration))
    f.inbound_by_duration.push_back(call_entry(row, "EXCHANGE", "CONNECTED_DURATION"));
  for (const Record& row : run(Query::numbers_by_cost)) f.numbers_by_cost.push_back(number_entry(row));
  for (const Record& row : run(Query::numbers_by_frequency)) f.numbers_by_frequency.push_back(number_entry(row));
  return f;
}

}  // namespace corvane::dashboard
