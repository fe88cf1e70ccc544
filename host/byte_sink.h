#pragma once

// The one thing that a download's writer and the HTTP transport share: where the bytes go.
// Kept apart from the request context so that the transport needs nothing of the pages.

#include <stdexcept>
#include <string_view>

namespace corvane::host {

// Where the bytes of a download go. write() returns once the bytes are on their way, so a
// writer holds no more than one piece at a time; it throws ClientGone when the browser went
// away or stopped reading for longer than the host waits. Small pieces (a CSV row at a time)
// are gathered by the sink into larger ones before they are sent.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void write(std::string_view bytes) = 0;
};

// The browser is no longer taking the download. A writer need not catch it: the host ends
// the response when it arrives. One that catches it gets it again from every later write.
class ClientGone : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace corvane::host
