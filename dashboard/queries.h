#pragma once

// The call figures of one day for one person: the nine queries of the Dashboard and the
// categories of its four bar charts.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/database.h"
#include "data/datetime.h"

namespace corvane::dashboard {

// One fixed row of a bar chart: its label, the value the query returns for it, and the
// colour of its bar. Every row is shown, whether or not the day has calls of its kind.
struct ChartCategory {
  std::string_view label;
  std::string_view key;
  std::string_view colour;
};

// [Direction] of external calls: 1 outbound, 2 inbound.
inline constexpr ChartCategory kDirectionCategories[] = {
    {"Outgoing", "1", "teal"},
    {"Incoming", "2", "yellow"},
};

// [Internal]: 1 an external call, 2 an internal one.
inline constexpr ChartCategory kStatusCategories[] = {
    {"External", "1", "teal"},
    {"Internal", "2", "yellow"},
};

// The ring-time bands of outbound external calls, as the ring-time query names them.
inline constexpr ChartCategory kRingTimeCategories[] = {
    {"01 to 10 seconds", "10", "teal"},  {"11 to 20 seconds", "20", "yellow"},
    {"21 to 30 seconds", "30", "navy"},  {"31 to 60 seconds", "60", "red"},
    {"61 or greater", "60+", "purple"},
};

// The destination classes of [Billing Network Destination Category], as the destination
// query names them.
inline constexpr ChartCategory kDestinationCategories[] = {
    {"Unknown", "Unknown", "teal"},
    {"Service", "Service", "yellow"},
    {"Local", "Local", "navy"},
    {"National", "National", "red"},
    {"Mobile or Pager", "Mobile or Pager", "purple"},
    {"Toll-free", "Toll free", "lime"},
    {"International", "International", "silver"},
};

// Volumes, durations (seconds) and costs of the calls of one chart category.
struct CallFigures {
  std::int64_t volume = 0;
  std::int64_t total_duration = 0;
  std::int64_t average_duration = 0;
  std::int64_t max_duration = 0;
  double total_cost = 0;
  double average_cost = 0;
  double max_cost = 0;
};

// One ring-time band: calls, how many were answered and missed, and the average ring time
// in whole seconds.
struct RingFigures {
  std::int64_t calls = 0;
  std::int64_t answered = 0;
  std::int64_t missed = 0;
  std::int64_t average_ring_time = 0;
};

// One call of a top-10 call list. `zone` is the destination metering zone (the
// originating one for inbound calls).
struct CallEntry {
  std::optional<data::DateTime> date;
  std::string number;
  std::string description;
  std::string zone;
  std::int64_t duration = 0;
  double cost = 0;
};

// One number of a top-10 number list.
struct NumberEntry {
  std::string number;
  std::string description;
  std::string destination;
  std::int64_t volume = 0;
  double cost = 0;
};

struct DashboardFigures {
  std::array<CallFigures, std::size(kDirectionCategories)> direction;
  std::array<CallFigures, std::size(kStatusCategories)> status;
  std::array<RingFigures, std::size(kRingTimeCategories)> ring_time;
  std::array<CallFigures, std::size(kDestinationCategories)> destination;
  std::vector<CallEntry> calls_by_cost;
  std::vector<CallEntry> outbound_by_duration;
  std::vector<CallEntry> inbound_by_duration;
  std::vector<NumberEntry> numbers_by_cost;
  std::vector<NumberEntry> numbers_by_frequency;
};

// Whose calls and from when: the signed-on person of an organisation, from `from` on, and
// before `until` when it is given.
struct CallScope {
  std::string organisation_id;
  std::string person_id;
  data::DateTime from;
  std::optional<data::DateTime> until;
};

// The scope of one whole day: from its midnight up to the next.
CallScope day_scope(std::string organisation_id, std::string person_id, data::DateTime day);
// The scope of "today": from today's midnight on, with no end.
CallScope from_scope(std::string organisation_id, std::string person_id, data::DateTime day);

// The nine statements of the Dashboard for a scope, in page order, as sent to the database
// (the scope's values are bound parameters, never part of the text).
enum class Query {
  direction,
  status,
  ring_time,
  destination,
  calls_by_cost,
  outbound_by_duration,
  inbound_by_duration,
  numbers_by_cost,
  numbers_by_frequency,
};
inline constexpr Query kQueries[] = {
    Query::direction,           Query::status,          Query::ring_time,
    Query::destination,         Query::calls_by_cost,   Query::outbound_by_duration,
    Query::inbound_by_duration, Query::numbers_by_cost, Query::numbers_by_frequency,
};
std::string query_sql(Query query, const CallScope& scope);
std::vector<data::Value> query_parameters(const CallScope& scope);

// Runs the nine queries and sorts their rows into the fixed chart rows and the lists.
DashboardFigures load_figures(data::Db& db, const CallScope& scope);

}  // namespace corvane::dashboard
