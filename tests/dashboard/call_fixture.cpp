/*
 * Builds sample call records, stores them as Call Detail Record rows, and computes independently
 * the dashboard figures a query over them should give. mixed_day makes a reproducible day of calls
 * from a seed, with boundary values and four calls that must be left out. insert_calls writes the
 * calls in vector order. expected_figures keeps only kOrganisation and kPerson calls inside the
 * time window, then tallies them by direction, internal status, destination class and ring band
 * and builds the top-ten lists. Its final tie-break is the vector index, so it relies on rows
 * having been inserted in that same order.
 */
#include "tests/dashboard/call_fixture.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <random>
#include <tuple>

namespace corvane::dashboard::testing {
namespace {

// An absent value becomes SQL NULL, so aggregates skip it; a present int is widened to int64 for
// data::Value.
data::Value optional_value(const std::optional<int>& v) {
  return v ? data::Value(std::int64_t{*v}) : data::Value(data::null);
}

data::Value optional_value(const std::optional<double>& v) { return v ? data::Value(*v) : data::Value(data::null); }

// The ring-time band and destination class of a call, from the rules the page states.
std::optional<std::size_t> band_of(const std::optional<int>& ring) {
  // A call with no ring time falls in no band. The bounds are inclusive: 10 s is band 0, 11 s band
  // 1 and 61 s band 4.
  if (!ring) return std::nullopt;
  if (*ring <= 10) return 0;
  if (*ring <= 20) return 1;
  if (*ring <= 30) return 2;
  if (*ring <= 60) return 3;
  return 4;
}

std::size_t class_of(const std::optional<int>& category) {
  // A missing category and a negative one, such as -3, both count as Unknown; every code above 9,
  // such as 10 or 12, counts as International.
  const int c = category.value_or(0);
  if (c <= 0) return 0;  // Unknown
  if (c == 1) return 1;  // Service
  if (c <= 4) return 2;  // Local
  if (c <= 6) return 3;  // National
  if (c <= 8) return 4;  // Mobile or Pager
  if (c == 9) return 5;  // Toll free
  return 6;              // International
}

// Accumulates the figures of a chart row the way the aggregate functions do: NULL durations
// and costs are left out of sums, averages and maxima.
struct Tally {
  // volume counts every call, but durations and costs count only non-null values and are the
  // divisors for the averages.
  std::int64_t volume = 0;
  std::int64_t durations = 0, duration_sum = 0, duration_max = 0;
  std::int64_t costs = 0;
  double cost_sum = 0, cost_max = 0;

  void add(const Call& c) {
    ++volume;
    if (c.duration) {
      // The first value seen sets the maximum outright, so the maximum stays 0 only when every
      // value is null.
      duration_max = durations == 0 ? *c.duration : std::max<std::int64_t>(duration_max, *c.duration);
      ++durations;
      duration_sum += *c.duration;
    }
    if (c.cost) {
      cost_max = costs == 0 ? *c.cost : std::max(cost_max, *c.cost);
      ++costs;
      cost_sum += *c.cost;
    }
  }
  enum class Costs { left_out, counted };
  // The average duration uses integer division, so a sum of 7 over 2 calls gives 3. Costs are
  // filled in only when asked for, which happens only for destination rows.
  CallFigures figures(Costs costs_shown = Costs::left_out) const {
    CallFigures f;
    f.volume = volume;
    f.total_duration = duration_sum;
    f.average_duration = durations ? duration_sum / durations : 0;
    f.max_duration = duration_max;
    if (costs_shown == Costs::left_out) return f;
    f.total_cost = cost_sum;
    f.average_cost = costs ? cost_sum / static_cast<double>(costs) : 0;
    f.max_cost = cost_max;
    return f;
  }
};

enum class Cost { shown, not_shown };

// A null duration or cost shows as 0, and a cost that is not shown is 0 even when the call has
// one.
CallEntry entry_of(const Call& c, const std::string& zone, Cost cost) {
  return {c.when, c.number, c.description, zone, c.duration.value_or(0),
          cost == Cost::shown ? c.cost.value_or(0) : 0};
}

}  // namespace

// One INSERT per call, in vector order, so row order matches the index expected_figures uses to
// break ties.
void insert_calls(data::Db& db, const std::vector<Call>& calls) {
  for (const Call& c : calls) {
    db.execute(
        "INSERT INTO [Call Detail Record] ([Organisation ID], [Chargee Indicator Linked Person], "
        "[Date/Time Origination], [Direction], [Internal], [Answer Status], [Ring Time], "
        "[Billing Network Destination Category], [Contact Number], [Contact Description], "
        "[Destination Metering Zone], [Originating Metering Zone], [Connected Duration], "
        "[Chargee Indicator Charge]) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {c.organisation, c.person, c.when, std::int64_t{c.direction}, std::int64_t{c.internal},
         std::int64_t{c.answer}, optional_value(c.ring_time), optional_value(c.category), c.number, c.description,
         c.destination_zone, c.originating_zone, optional_value(c.duration), optional_value(c.cost)});
  }
}

// mt19937_64 is fully specified, so a given seed always yields the same calls on every platform.
// pick draws with a modulo over each table, and repeated entries weight a value: direction 1 fills
// three of six slots.
std::vector<Call> mixed_day(const data::DateTime& day, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  auto pick = [&](auto const& options) { return options[random() % std::size(options)]; };

  struct Contact {
    const char* number;
    const char* description;
    const char* destination;
    const char* origin;
  };
  const Contact contacts[] = {
      {"0201234567", "Head office", "London", "Leeds"},
      {"0161555000", "Supplier <Ltd> & Co", "Manchester", "York"},
      {"0790011223", "Mobile", "Mobile", "Mobile"},
      {"0800100100", "Free line", "Freephone", "Bath"},
      {"0044123", "Agency", "Abroad", "Abroad"},
      {"0131777888", "Branch", "Edinburgh", "Perth"},
      {"0291111111", "Customer", "Cardiff", "Cardiff"},
      {"", "Withheld", "Unknown", "Unknown"},
  };
  const int directions[] = {1, 1, 1, 2, 2, 3};
  const int internals[] = {1, 1, 1, 2};
  const int answers[] = {1, 2, 2, 2, 0};
  // The ring times straddle every band edge (10/11, 20/21, 30/31, 60/61), and the categories
  // include values outside 1 to 9.
  const std::optional<int> rings[] = {std::nullopt, 0, 4, 10, 11, 20, 21, 30, 31, 45, 60, 61, 120};
  const std::optional<int> categories[] = {std::nullopt, -3, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12};

  std::vector<Call> calls;
  const data::DateTime midnight = day.date_only();
  for (int i = 0; i < 56; ++i) {
    Call c;
    // The first and the last second of the day belong to it.
    const std::int64_t second = i == 0 ? 0 : i == 1 ? 86399 : static_cast<std::int64_t>(random() % 86400);
    c.when = midnight.add_seconds(second);
    c.direction = pick(directions);
    c.internal = pick(internals);
    c.answer = pick(answers);
    c.ring_time = pick(rings);
    c.category = pick(categories);
    const Contact& contact = pick(contacts);
    c.number = contact.number;
    c.description = contact.description;
    c.destination_zone = contact.destination;
    c.originating_zone = contact.origin;
    // About one duration in nine is null, and the rest run from 0 to 3999 s. Every draw shifts the
    // ones after it, so adding or reordering draws changes every later call for the same seed.
    c.duration = random() % 9 == 0 ? std::nullopt : std::optional<int>(static_cast<int>(random() % 4000));
    // Eighths of a unit add up exactly, so sums and their order are the same on every backend.
    c.cost = random() % 11 == 0 ? std::nullopt : std::optional<double>(static_cast<double>(random() % 80) * 0.125);
    calls.push_back(c);
  }

  // Calls that must not count, each otherwise like an expensive outbound external call.
  Call outside;
  outside.cost = 99.0;
  outside.duration = 9999;
  outside.ring_time = 61;
  // One second before midnight and the next midnight itself both fall outside the half-open window
  // [from, until) for that day.
  for (const data::DateTime when : {midnight.add_seconds(-1), midnight.add_days(1)}) {
    outside.when = when;
    calls.push_back(outside);
  }
  // At noon, so only the other person keeps this call out. The next call keeps the person but
  // changes the organisation, so each filter condition is tested on its own.
  outside.when = midnight.add_seconds(43200);
  outside.person = kOtherPerson;
  calls.push_back(outside);
  outside.person = kPerson;
  outside.organisation = kOtherOrganisation;
  calls.push_back(outside);
  return calls;
}

DashboardFigures expected_figures(const std::vector<Call>& calls, const data::DateTime& from,
                                  const std::optional<data::DateTime>& until) {
  struct Indexed {
    std::size_t index;  // the row order of insertion
    const Call* call;
  };
  std::vector<Indexed> mine;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const Call& c = calls[i];
    // A missing until leaves the window open-ended.
    if (c.organisation == kOrganisation && c.person == kPerson && c.when >= from && (!until || c.when < *until))
      mine.push_back({i, &c});
  }
  // Only these calls feed the destination, ring-time, cost and number figures.
  auto outbound_external = [](const Call& c) { return c.direction == 1 && c.internal == 1; };

  DashboardFigures f;
  std::array<Tally, 2> direction, status;
  std::array<Tally, 7> destination;
  std::array<std::int64_t, 5> ring_sum{};
  for (const Indexed& m : mine) {
    const Call& c = *m.call;
    // The direction chart takes only calls with internal equal to 1 and direction 1 or 2, so
    // direction 3 is left out; the status chart is indexed by internal minus 1.
    if (c.internal == 1 && (c.direction == 1 || c.direction == 2)) direction[c.direction - 1].add(c);
    if ((c.direction == 1 || c.direction == 2) && (c.internal == 1 || c.internal == 2)) status[c.internal - 1].add(c);
    if (!outbound_external(c)) continue;
    destination[class_of(c.category)].add(c);
    if (auto band = band_of(c.ring_time)) {
      RingFigures& r = f.ring_time[*band];
      ++r.calls;
      // Answer 2 counts as answered and 1 as missed; 0 is neither, yet the call still counts in
      // calls.
      r.answered += c.answer == 2;
      r.missed += c.answer == 1;
      ring_sum[*band] += *c.ring_time;
    }
  }
  for (std::size_t i = 0; i < 2; ++i) {
    f.direction[i] = direction[i].figures();
    f.status[i] = status[i].figures();
  }
  for (std::size_t i = 0; i < 7; ++i) f.destination[i] = destination[i].figures(Tally::Costs::counted);
  for (std::size_t i = 0; i < 5; ++i)
    if (f.ring_time[i].calls) f.ring_time[i].average_ring_time = ring_sum[i] / f.ring_time[i].calls;

  // Lists: the largest first, missing values last, ties by time and then by row order.
  auto top_calls = [&](auto keep, auto key, const std::string Call::*zone, Cost shown) {
    std::vector<Indexed> rows;
    for (const Indexed& m : mine)
      if (keep(*m.call)) rows.push_back(m);
    // A call with a value comes before one without, then a larger value comes first, then an
    // earlier time, then the earlier row.
    std::ranges::stable_sort(rows, [&](const Indexed& a, const Indexed& b) {
      const auto ka = key(*a.call), kb = key(*b.call);
      if (ka.has_value() != kb.has_value()) return ka.has_value();
      if (ka && *ka != *kb) return *ka > *kb;
      if (a.call->when != b.call->when) return a.call->when < b.call->when;
      return a.index < b.index;
    });
    std::vector<CallEntry> out;
    // At most ten entries. The zone member pointer chooses the destination zone for outbound lists
    // and the originating zone for inbound ones.
    for (std::size_t i = 0; i < rows.size() && i < 10; ++i) out.push_back(entry_of(*rows[i].call, rows[i].call->*zone, shown));
    return out;
  };
  auto cost = [](const Call& c) { return c.cost; };
  // Durations become optional doubles so both keys share one comparator.
  auto duration = [](const Call& c) { return c.duration ? std::optional<double>(*c.duration) : std::nullopt; };
  f.calls_by_cost = top_calls(outbound_external, cost, &Call::destination_zone, Cost::shown);
  f.outbound_by_duration = top_calls(outbound_external, duration, &Call::destination_zone, Cost::not_shown);
  f.inbound_by_duration =
      top_calls([](const Call& c) { return c.direction == 2 && c.internal == 1; }, duration, &Call::originating_zone,
                Cost::not_shown);

  // Calls are grouped by number, description and destination zone, and withheld calls with an
  // empty number are skipped. A group's cost stays null only when every call in it had none.
  auto top_numbers = [&](bool answered_only, bool by_volume) {
    using Key = std::tuple<std::string, std::string, std::string>;
    struct Group {
      std::int64_t volume = 0;
      std::optional<double> cost;
    };
    std::map<Key, Group> groups;
    for (const Indexed& m : mine) {
      const Call& c = *m.call;
      if (!outbound_external(c) || c.number.empty() || (answered_only && c.answer != 2)) continue;
      Group& g = groups[{c.number, c.description, c.destination_zone}];
      ++g.volume;
      if (c.cost) g.cost = g.cost.value_or(0) + *c.cost;
    }
    // Map order is ascending by key, and the sort is stable, so ties keep that key order.
    std::vector<std::pair<Key, Group>> rows(groups.begin(), groups.end());  // in key order
    std::ranges::stable_sort(rows, [&](const auto& a, const auto& b) {
      if (by_volume) return a.second.volume > b.second.volume;
      if (a.second.cost.has_value() != b.second.cost.has_value()) return a.second.cost.has_value();
      return a.second.cost && *a.second.cost > *b.second.cost;
    });
    std::vector<NumberEntry> out;
    for (std::size_t i = 0; i < rows.size() && i < 10; ++i) {
      const auto& [key, g] = rows[i];
      out.push_back({std::get<0>(key), std::get<1>(key), std::get<2>(key), g.volume, g.cost.value_or(0)});
    }
    return out;
  };
  // Ranking by cost counts every outbound external call; ranking by frequency counts only answered
  // ones.
  f.numbers_by_cost = top_numbers(false, false);
  f.numbers_by_frequency = top_numbers(true, true);
  return f;
}

}  // namespace corvane::dashboard::testing
