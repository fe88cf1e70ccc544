#pragma once

// The HTTP transport: a few I/O threads own the sockets with non-blocking reads and writes,
// and requests are handed whole to a bounded pool of workers, which may block (on the
// database). Downloads are written by a few threads of their own into memory or a temporary
// file and then sent by the I/O threads. An idle or slow connection, a slow reader of a
// download included, costs a little memory (and a spooled file), never a worker or a
// database connection, and every wait has a bound.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/body_file.h"
#include "host/byte_sink.h"

namespace corvane::host {

struct HttpLimits {
  // Time from the first byte of a request (or from the connection) to its last header line.
  std::chrono::milliseconds header_timeout{std::chrono::seconds(10)};
  // Time an open connection may wait for its next request.
  std::chrono::milliseconds keep_alive_timeout{std::chrono::seconds(5)};
  // Time to receive a request body, and to send a page.
  std::chrono::milliseconds body_timeout{std::chrono::seconds(30)};
  // Time to send the whole of a download (a streamed body or a file), from its first byte to
  // its last: one deadline, sized for a slow line, not renewed by each piece that leaves.
  std::chrono::milliseconds download_timeout{std::chrono::hours(1)};
  std::size_t max_header_bytes = 16 * 1024;
  std::size_t max_header_fields = 100;
  std::uint64_t max_body_bytes = 4 * 1024 * 1024;
  // Connections held at once; further ones wait in the listen backlog.
  std::size_t max_connections = 10000;
  int listen_backlog = 1024;
  // Requests waiting for a worker; past it a request is answered 503.
  std::size_t queue_size = 1024;
  int workers = 8;
  // Threads that write downloads (run the `stream` of a response), apart from the workers:
  // at most this many downloads hold a database connection at once.
  int download_writers = 1;
  int io_threads = 2;
};

// A whole request as a worker sees it.
struct HttpRequest {
  std::string_view method;
  std::string_view target;
  std::string body;
  std::string remote_address;
  // The value of the first header field of that name (names match without regard to
  // letter case); empty when absent.
  std::string_view header(std::string_view name) const;

  const void* fields = nullptr;
};

struct HttpResponse {
  int status = 200;
  std::string content_type;
  // Further header fields (Location, Set-Cookie, Cache-Control, ...).
  std::vector<std::pair<std::string, std::string>> headers;
  // The bytes of the body as they are sent.
  std::string body;
  // A body written after the handler returned, instead of `body`: the worker is free at
  // once, and the writer runs on a download writer (waiting in the worker queue's bounds for
  // one, else answered 503), into memory or (past a few hundred kilobytes) an unnamed
  // temporary file. Then the writer is destroyed, and with it what it holds, and the I/O
  // thread sends the body like `file`. A writer that throws is answered 500, as nothing has
  // been sent yet. A HEAD request gets the header alone, without a length; the writer is
  // not run. What the writer needs (a database lease) it should take when it runs, not hold
  // while it waits.
  std::function<void(ByteSink&)> stream;
  // A body sent from an open file, instead of `body`: with its length, read a piece at a
  // time as the socket takes the bytes, within the download time for the whole. When the
  // client goes away or the time is up, the connection is closed and the file let go, so
  // that the browser sees an incomplete download, never a short file passed off as whole.
  std::shared_ptr<BodyFile> file;
  // For the access log and the metrics: the signed-on person's logon name (empty for none),
  // and the route the request took, a name of a small fixed set that outlives the server.
  std::string log_user;
  std::string_view route;
};

// A request the server answered, told once its response has gone out (or broke off): what
// the access log and the metrics need, and nothing of the body or the cookies.
struct HttpExchange {
  std::string_view method;
  std::string_view target;
  std::string_view protocol;
  std::string_view remote_address;
  std::string_view referer;
  std::string_view user_agent;
  std::string_view user;
  std::string_view route;
  std::chrono::system_clock::time_point received;
  // From the request's last header line to its response's last byte.
  std::chrono::nanoseconds duration{};
  int status = 0;
  std::uint64_t body_bytes = 0;
};

class HttpServer {
 public:
  // Runs on a worker for every request; whatever it throws is answered 500.
  using Handler = std::function<HttpResponse(HttpRequest&)>;
  // Runs for every answered request, on a worker or an I/O thread; it must be quick and
  // safe to call from several threads at once.
  using Observer = std::function<void(const HttpExchange&)>;

  HttpServer(HttpLimits limits, Handler handler, Observer observer = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds the listening socket (SO_REUSEADDR only, so an address in use by another server
  // is refused) and returns the port, useful when 0 was asked for. Throws
  // std::system_error when the address cannot be bound.
  int listen(const std::string& host, int port);
  // Serves until stop() is called.
  void run();
  // May be called from any thread.
  void stop();
  // Ends the serving gently, from any thread but run()'s: no connection is taken any more,
  // connections waiting for a request are closed, and the requests already received are
  // answered (with "Connection: close") until the deadline; then the server stops as with
  // stop(). Gives whether every connection had ended by then: when not, a worker may still
  // be inside a handler.
  bool shutdown(std::chrono::steady_clock::time_point deadline);

  // The listening socket, the I/O threads and the workers; its connections refer to it.
  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

// The reason phrase of a status code.
std::string_view reason_phrase(int status);

}  // namespace corvane::host
