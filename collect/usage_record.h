#pragma once

// A usage record as an importer reads it from a log of the field, before it is stored: the
// columns it fills in its record table, the identities that tell whose it is, and what its cost
// is reckoned from. Each log format has a reader that turns lines into these records; the
// importer matches the identities to persons, costs the record by the tariff and stores it.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/database.h"
#include "data/datetime.h"

namespace corvane::collect {

// The kinds of usage, each with its record table.
enum class UsageKind { calls, web, print, mail, fax, disk };

// How an identity names a person: the directory holds each kind as the suite links it
// (extensions and user names as data source items, numbers and addresses as contact addresses).
enum class IdentityKind {
  extension,     // a telephone extension or line
  phone_number,  // a telephone or fax number
  user_name,     // a logon or user name
  ip_address,    // a computer's address
  mail_address,  // an e-mail address
};

struct Identity {
  IdentityKind kind;
  std::string value;  // as the log writes it; matched exactly
};

// What the tariff reckons the record's cost from; the fields of other kinds stay empty.
struct CostBasis {
  std::string number;        // calls: the number dialled, matched by its longest prefix
  double seconds = 0;        // calls: the billable duration
  std::string printer;       // print: the printer or queue
  std::int64_t pages = 0;    // print and fax
  std::int64_t copies = 1;   // print
  bool duplex = false;       // print
  double bytes = 0;          // web, mail and disk
};

struct UsageRecord {
  // Unique among the records of its kind: the same line read twice gives the same key, so
  // that a file imported twice stores its records once.
  std::string natural_key;
  data::DateTime when;  // its [Date/Time Origination]
  // The identities of the person it belongs to, most telling first.
  std::vector<Identity> identities;
  // Further columns of its record table, by column name, as the schema catalogue names them.
  std::vector<std::pair<std::string, data::Value>> columns;
  CostBasis basis;
};

// A line the reader cannot take: its number in the file and why, in words an operator reads.
struct Refusal {
  std::int64_t line = 0;
  std::string reason;
};

using RecordSink = std::function<void(UsageRecord&&)>;
using RefusalSink = std::function<void(Refusal&&)>;

// A reader of one log format. Lines come one at a time, without their line end; a format
// whose record spans several lines (a mail log's queue id) keeps what it needs until finish().
// A line that is not a record of its own (a comment, a line of a message not yet delivered)
// gives neither a record nor a refusal.
class LogReader {
 public:
  virtual ~LogReader() = default;
  virtual void line(std::string_view text, std::int64_t number, const RecordSink& emit,
                    const RefusalSink& refuse) = 0;
  virtual void finish(const RecordSink& emit, const RefusalSink& refuse) {
    (void)emit;
    (void)refuse;
  }
};

}  // namespace corvane::collect
