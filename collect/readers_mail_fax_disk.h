#pragma once

// Readers of three logs: the mail server's (Postfix writing to syslog), the fax server's
// transfer log (HylaFAX's xferfaxlog) and a disk usage list (a CSV of home folder sizes).

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "collect/usage_record.h"

namespace corvane::collect {

struct PostfixLogOptions {
  // When the file was last written. Syslog lines carry no year: a line is given this moment's
  // year, or the year before when its month and day fall after this moment, so that a log
  // begun in December and written to in January dates both months right.
  data::DateTime written;
  // The organisation's own mail domains: mail to one of them comes in, mail to any other goes
  // out. Compared without regard to case.
  std::vector<std::string> local_domains;
  // How many messages may wait for their delivery at once. A message whose "removed" line
  // never comes (a log cut short, a queue file deleted by hand) is forgotten, oldest first,
  // once this many are open, so that following a log for months keeps a bounded memory.
  std::size_t max_open = 10000;
};

// One record per recipient that was delivered or bounced, emitted when its delivery line is
// read: a message to three recipients costs three times, as each copy is carried separately.
// The sender and size come from the queue manager's earlier line of the same queue id; lines
// of other programs, and Postfix lines that are not about a queued message, are passed over.
class PostfixLogReader final : public LogReader {
 public:
  explicit PostfixLogReader(PostfixLogOptions options);
  void line(std::string_view text, std::int64_t number, const RecordSink& emit,
            const RefusalSink& refuse) override;
  // The messages read and not yet removed from the queue.
  std::size_t open_messages() const { return open_.size(); }

 private:
  struct Message {
    std::string sender;
    std::int64_t size = -1;  // -1 while its "size=" line has not been read
    std::string message_id;
    std::uint64_t opened = 0;  // its place in the order of opening
  };
  Message& open(const std::string& queue_id);
  void close(const std::string& queue_id);

  PostfixLogOptions options_;
  std::unordered_map<std::string, Message> open_;
  // The ids in the order they were opened, with their place; an id removed (or removed and
  // opened again, as short queue ids are reused) is recognised by its place and skipped.
  std::deque<std::pair<std::string, std::uint64_t>> opened_order_;
  std::uint64_t opened_count_ = 0;
};

// One record per SEND or RECV line of the fax server's transfer log; its other records
// (polls, pages to pagers, submissions, jobs given up) are passed over.
class HylafaxXferLogReader final : public LogReader {
 public:
  void line(std::string_view text, std::int64_t number, const RecordSink& emit,
            const RefusalSink& refuse) override;
};

struct DiskUsageOptions {
  // The moment of the lines that give none of their own: when the list was taken.
  data::DateTime taken;
};

// One record per line "user name, path, bytes[, time]"; a first line that is not a record
// ("user,path,bytes,time") is its header and passed over.
class DiskUsageCsvReader final : public LogReader {
 public:
  explicit DiskUsageCsvReader(DiskUsageOptions options) : options_(options) {}
  void line(std::string_view text, std::int64_t number, const RecordSink& emit,
            const RefusalSink& refuse) override;

 private:
  DiskUsageOptions options_;
  bool first_line_ = true;
};

}  // namespace corvane::collect
