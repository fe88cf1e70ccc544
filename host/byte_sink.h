#pragma once

// The one thing that a download's writer and the HTTP transport share: where the bytes go.
// Kept apart from the request context so that the transport needs nothing of the pages.

#include <stdexcept>
#include <string_view>

namespace corvane::host {

// Where the bytes of a download go. The host keeps them (in memory, or in a temporary file
// once they outgrow it) and sends them after the writer has returned, so a writer runs at
// the speed of its query and never waits for the browser. Small pieces (a CSV row at a time)
// are gathered before they are stored.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void write(std::string_view bytes) = 0;
};

// The download will not be sent: the server is stopping. A writer need not catch it: the
// host ends the response when it arrives. One that catches it gets it again from every
// later write.
class ClientGone : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace corvane::host
