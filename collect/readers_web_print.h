#pragma once

// The readers of a web proxy's access log (Squid's native format) and a print server's page log
// (CUPS's page_log in its default layout).

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "collect/usage_record.h"
#include "data/datetime.h"

namespace corvane::collect {

// Turns an instant (seconds since 1970-01-01 00:00:00 UTC) into the time the database stores.
// The database keeps the server's wall-clock time, so logs that write instants or times with
// their own offset are brought to the server's clock; tests pass a fixed clock.
using WallClock = std::function<data::DateTime(std::int64_t)>;

// The server's local time at an instant, by the system's time-zone rules.
data::DateTime server_local_time(std::int64_t unix_seconds);

// Squid's native access.log: "time elapsed remotehost code/status bytes method URL rfc931
// peerstatus/peerhost type", one request a line. Squid gives a request no identifier, so a
// record's key is a digest of its line.
class SquidAccessLogReader : public LogReader {
 public:
  explicit SquidAccessLogReader(WallClock clock = server_local_time) : clock_(std::move(clock)) {}
  void line(std::string_view text, std::int64_t number, const RecordSink& emit, const RefusalSink& refuse) override;

 private:
  WallClock clock_;
};

// CUPS's page_log in the default PageLogFormat: "printer user job-id [date-time] page-number
// num-copies job-billing job-originating-host-name job-name media sides". CUPS writes a line per
// page, or one line with the page number "total" whose copies field holds the pages of the whole
// job; the lines of one job become one record, given when the printer's next job starts or at
// the end of the log.
class CupsPageLogReader : public LogReader {
 public:
  explicit CupsPageLogReader(WallClock clock = server_local_time) : clock_(std::move(clock)) {}
  void line(std::string_view text, std::int64_t number, const RecordSink& emit, const RefusalSink& refuse) override;
  void finish(const RecordSink& emit, const RefusalSink& refuse) override;

  // The job being printed on one printer, as its lines have told it so far.
  struct OpenJob {
    std::string printer;
    std::string job_id;
    std::int64_t first_instant = 0;  // seconds since the epoch, UTC
    std::string user, billing, host, name, media, sides;
    std::int64_t highest_page = 0;      // of the page lines
    std::int64_t page_impressions = 0;  // the copies of the page lines added up
    std::int64_t total = -1;            // the pages a "total" line gives, or -1 without one
  };

 private:
  WallClock clock_;
  std::map<std::string, OpenJob, std::less<>> open_;  // by printer
};

}  // namespace corvane::collect
