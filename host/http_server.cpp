#include "host/http_server.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <array>
#include <charconv>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <iterator>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <thread>

#include "data/logging.h"
#include "host/access_log.h"

namespace corvane::host {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

using Parser = http::request_parser<http::string_body>;
using Fields = http::fields;

// Buffers that grew past this for one large request are given back before the connection
// waits for its next one, so that idle connections stay small.
constexpr std::size_t kKeptBufferBytes = 64 * 1024;
constexpr std::size_t kReadChunk = 4096;
// A streamed body is kept in memory up to this size, and in a temporary file past it: small
// downloads touch no disk, and the memory of many slow ones at once stays bounded.
constexpr std::size_t kSpoolMemoryBytes = 256 * 1024;
// A file body leaves in pieces of this size, each read when the last one has been taken.
constexpr std::size_t kFilePieceBytes = 64 * 1024;

// Handlers wait here for a worker. The queue is bounded: a request that finds it full is
// refused at once instead of waiting behind an ever longer line.
class WorkerPool {
 public:
  WorkerPool(int threads, std::size_t capacity) : capacity_(capacity) {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
  }
  ~WorkerPool() { stop(); }

  bool try_post(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_ || tasks_.size() >= capacity_) return false;
      tasks_.push_back(std::move(task));
    }
    ready_.notify_one();
    return true;
  }

  // Lets the running tasks finish, drops the waiting ones and joins the threads.
  void stop() {
    std::deque<std::function<void()>> dropped;
    {
      std::lock_guard lock(mutex_);
      if (stopping_ && threads_.empty()) return;
      stopping_ = true;
      dropped.swap(tasks_);
    }
    ready_.notify_all();
    for (auto& thread : threads_) thread.join();
    threads_.clear();
  }

 private:
  void work() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        if (stopping_) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

  std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// The Date header of the current second, formatted once per second and thread.
std::string_view http_date() {
  thread_local std::time_t formatted_at = -1;
  thread_local char text[40];
  std::time_t now = std::time(nullptr);
  if (now != formatted_at) {
    std::tm parts{};
    gmtime_r(&now, &parts);
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
    formatted_at = now;
  }
  return text;
}

template <class Number>
void append_number(std::string& out, Number number) {
  char digits[24];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, number);
  out.append(digits, end);
}

bool is_parse_error(const error_code& ec) { return ec.category() == http::make_error_code(http::error::bad_target).category(); }

}  // namespace

std::string_view reason_phrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 204: return "No Content";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Content Too Large";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Unknown";
  }
}

std::string_view HttpRequest::header(std::string_view name) const {
  if (fields == nullptr) return {};
  const auto& all = *static_cast<const Fields*>(fields);
  auto it = all.find(beast::string_view(name.data(), name.size()));
  if (it == all.end()) return {};
  auto value = it->value();
  return {value.data(), value.size()};
}

struct HttpServer::Impl {
  Impl(HttpLimits limits, Handler handler, Observer observer)
      : limits(limits), handler(std::move(handler)), observer(std::move(observer)), io(std::max(1, limits.io_threads)),
        keep_running(asio::make_work_guard(io)), acceptor(asio::make_strand(io)),
        workers(std::max(1, limits.workers), limits.queue_size),
        download_writers(std::max(1, limits.download_writers), limits.queue_size) {}

  void accept();
  void on_accept(const error_code& ec, tcp::socket socket);
  void connection_closed();
  // Closes the connections that wait for a request; the others close after their response.
  void close_idle();

  const HttpLimits limits;
  const Handler handler;
  const Observer observer;

  // Counted under the mutex, so that a pause of accepting and the close that ends it cannot
  // pass each other.
  std::mutex accept_mutex;
  std::size_t connections = 0;
  bool accept_paused = false;
  std::atomic<bool> stopping{false};
  // Set by shutdown(): responses say "Connection: close" and no connection waits for another
  // request. The connections are listed so that the idle ones can be closed; the last one
  // to end wakes shutdown().
  std::atomic<bool> draining{false};
  std::vector<std::weak_ptr<void>> live;
  std::condition_variable all_closed;

  // Declared after what connections touch when they end: the I/O context destroys the
  // connections still waiting in it before those members go.
  asio::io_context io;
  // The I/O threads keep running while nothing is pending on them: when accepting is paused
  // and every connection waits for its worker, a response is still to be posted to them.
  asio::executor_work_guard<asio::io_context::executor_type> keep_running;
  tcp::acceptor acceptor;
  std::optional<asio::steady_timer> retry_timer;
  WorkerPool workers;
  // Downloads are written apart from the pages, a few at a time, so that many large exports
  // asked for at once neither take every worker nor queue the pages behind their queries.
  WorkerPool download_writers;
};

namespace {

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, HttpServer::Impl& server) : stream_(std::move(socket)), server_(server) {
    error_code ignored;
    stream_.socket().set_option(tcp::no_delay(true), ignored);
    auto endpoint = stream_.socket().remote_endpoint(ignored);
    remote_ = endpoint.address().to_string();
  }
  ~Connection() { server_.connection_closed(); }

  // A new connection has the header time to send its first request whole.
  void start() { read_header(); }

  // When the server drains: a connection that has not received a byte of a request is
  // closed; one in the middle of a request is answered first.
  void close_if_idle() {
    if (working_ || buffer_.size() > 0) return;
    if (parser_ && parser_->got_some()) return;
    close();
  }

  asio::any_io_executor executor() { return stream_.get_executor(); }

 private:
  const HttpLimits& limits() const { return server_.limits; }

  // Between requests: wait up to the keep-alive time for the first byte of the next one.
  // A request already in the buffer (pipelined behind the last) is read at once.
  void wait_for_next() {
    if (server_.draining) return close();
    if (buffer_.size() > 0) {
      read_header();
      return;
    }
    if (buffer_.capacity() > kKeptBufferBytes) buffer_.shrink_to_fit();
    stream_.expires_after(limits().keep_alive_timeout);
    stream_.async_read_some(buffer_.prepare(kReadChunk),
                            [self = shared_from_this()](const error_code& ec, std::size_t n) {
                              if (ec) return self->close();
                              self->buffer_.commit(n);
                              self->read_header();
                            });
  }

  void read_header() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(limits().max_header_bytes));
    parser_->body_limit(limits().max_body_bytes);
    stream_.expires_after(limits().header_timeout);
    http::async_read_header(stream_, buffer_, *parser_, [self = shared_from_this()](const error_code& ec, std::size_t) {
      self->on_header(ec);
    });
  }

  void on_header(const error_code& ec) {
    received_ = std::chrono::system_clock::now();
    started_ = std::chrono::steady_clock::now();
    if (ec) return refuse_or_close(ec);
    const auto& request = parser_->get();
    if (static_cast<std::size_t>(std::distance(request.begin(), request.end())) > limits().max_header_fields)
      return refuse(431);
    if (parser_->is_done()) return hand_to_worker();

    stream_.expires_after(limits().body_timeout);
    if (beast::iequals(request[http::field::expect], "100-continue")) {
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      asio::async_write(stream_, asio::buffer(kContinue.data(), kContinue.size()),
                        [self = shared_from_this()](const error_code& ec, std::size_t) {
                          if (ec) return self->close();
                          self->read_body();
                        });
      return;
    }
    read_body();
  }

  void read_body() {
    http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](const error_code& ec, std::size_t) {
      if (ec) return self->refuse_or_close(ec);
      self->hand_to_worker();
    });
  }

  // A request that broke a limit or the protocol is answered and the connection closed; one
  // that timed out or was cut off is closed without a word.
  void refuse_or_close(const error_code& ec) {
    if (ec == http::error::header_limit) return refuse(431);
    if (ec == http::error::body_limit) return refuse(413);
    if (ec == http::error::end_of_stream || ec == http::error::partial_message) return close();
    if (is_parse_error(ec)) return refuse(400);
    close();
  }

  void hand_to_worker() {
    stream_.expires_never();
    working_ = true;
    keep_alive_ = parser_->keep_alive();
    head_only_ = parser_->get().method() == http::verb::head;
    http10_ = parser_->get().version() < 11;
    begin_record();
    auto self = shared_from_this();
    if (server_.workers.try_post([self] { self->run_handler(); })) return;
    // Every worker is busy and the queue is full: the client is told to come back.
    HttpResponse busy;
    busy.status = 503;
    busy.headers.emplace_back("Retry-After", "1");
    respond(std::move(busy));
  }

  // On a worker thread; the connection does no I/O until the response is posted back.
  void run_handler() {
    auto& message = parser_->get();
    HttpRequest request;
    auto method = message.method_string();
    auto target = message.target();
    request.method = {method.data(), method.size()};
    request.target = {target.data(), target.size()};
    request.body = std::move(message.body());
    request.remote_address = remote_;
    request.fields = static_cast<const Fields*>(&message);

    HttpResponse response;
    try {
      response = server_.handler(request);
    } catch (const std::exception& error) {
      data::log_error("corvane: request " + describe(request) + " failed: " + error.what());
      response = HttpResponse{};
      response.status = 500;
    }
    if (response.stream && !head_only_ && has_body(response.status)) {
      // The writer waits for its turn on a download writer; the worker is free at once.
      auto shared = std::make_shared<HttpResponse>(std::move(response));
      if (server_.download_writers.try_post([self = shared_from_this(), shared, line = describe(request)] {
            self->spool_response(std::move(*shared), line);
          }))
        return;
      response = HttpResponse{};
      response.status = 503;
      response.headers.emplace_back("Retry-After", "1");
    }
    asio::post(stream_.get_executor(),
               [self = shared_from_this(), response = std::move(response)]() mutable {
                 self->respond(std::move(response));
               });
  }

  void refuse(int status) {
    keep_alive_ = false;
    head_only_ = false;
    // A request refused once its request line was read is logged (the parser fills in the
    // method only from a whole request line); one without names nothing to log.
    if (parser_ && !record_ && !parser_->get().method_string().empty()) begin_record();
    HttpResponse response;
    response.status = status;
    respond(std::move(response));
  }

  // On a download writer: the writer writes the whole body into a spool, as fast as its
  // query goes. Then the writer, and what it holds, is let go on this worker, and the
  // body is handed to the I/O thread, so that neither the worker nor a database connection
  // waits for the browser to read. Nothing has been sent yet, so a writer that fails is
  // answered 500 as any handler that fails.
  void spool_response(HttpResponse response, const std::string& request_line) {
    DownloadSpool spool(kSpoolMemoryBytes, &server_.stopping);
    std::optional<DownloadSpool::Body> body;
    try {
      response.stream(spool);
      body = spool.finish();
    } catch (const ClientGone&) {
      // The server is stopping: the answer below goes nowhere.
    } catch (const std::exception& error) {
      data::log_error("corvane: request " + request_line + " failed while writing its download: " + error.what());
    } catch (...) {
      data::log_error("corvane: request " + request_line + " failed while writing its download");
    }
    response.stream = nullptr;
    if (!body) {
      asio::post(stream_.get_executor(), [self = shared_from_this()] {
        HttpResponse failed;
        failed.status = 500;
        self->respond(std::move(failed));
      });
      return;
    }
    response.body = std::move(body->memory);
    response.file = std::move(body->file);
    asio::post(stream_.get_executor(),
               [self = shared_from_this(), response = std::move(response)]() mutable {
                 self->respond(std::move(response), true);
               });
  }

  static bool has_body(int status) { return status != 204 && status != 304; }

  // The status line and header fields, into head_. The length is left out when it is not
  // known (the head alone of a streamed body, whose writer is not run for it).
  static constexpr std::uint64_t kUnknownLength = static_cast<std::uint64_t>(-1);
  void build_head(const HttpResponse& response, std::uint64_t length) {
    head_.clear();
    head_ += "HTTP/1.1 ";
    append_number(head_, response.status);
    head_ += ' ';
    head_ += reason_phrase(response.status);
    head_ += "\r\nDate: ";
    head_ += http_date();
    head_ += "\r\n";
    if (!response.content_type.empty()) {
      head_ += "Content-Type: ";
      head_ += response.content_type;
      head_ += "\r\n";
    }
    for (const auto& [name, value] : response.headers) {
      head_ += name;
      head_ += ": ";
      head_ += value;
      head_ += "\r\n";
    }
    // A response without content says nothing of its length.
    if (has_body(response.status) && length != kUnknownLength) {
      head_ += "Content-Length: ";
      append_number(head_, length);
      head_ += "\r\n";
    }
    if (server_.draining) keep_alive_ = false;
    head_ += keep_alive_ ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
  }

  // The status line and header fields in one buffer, the body in another: both leave in
  // one gathered write; a file body follows in pieces. A streamed response comes here
  // spooled, or unspooled only for HEAD, which is answered with the head alone. A download
  // has the download time for the whole of it; a page has the body time.
  void respond(HttpResponse response, bool download = false) {
    working_ = true;
    parser_.reset();
    body_ = std::move(response.body);
    file_ = std::move(response.file);
    file_sent_ = 0;
    const bool sends_body = !head_only_ && has_body(response.status);
    if (record_) {
      record_->status = response.status;
      record_->user = std::move(response.log_user);
      record_->route = response.route;
      // A file's bytes are counted as they leave.
      record_->body_bytes = sends_body && !file_ ? body_.size() : 0;
    }
    std::uint64_t length = file_ ? file_->size() : body_.size();
    if (response.stream) length = kUnknownLength;
    build_head(response, length);
    if (!sends_body) file_.reset();

    out_ = {asio::buffer(head_), asio::buffer(body_)};
    stream_.expires_after(download || file_ ? limits().download_timeout : limits().body_timeout);
    asio::async_write(stream_, std::span<const asio::const_buffer>(out_.data(), sends_body ? 2 : 1),
                      [self = shared_from_this()](const error_code& ec, std::size_t) {
                        if (ec || !self->file_) return self->on_written(ec);
                        self->send_file_piece();
                      });
  }

  // On the I/O thread: the next piece of the file body, read when the last has been taken,
  // under the deadline that respond() set for the whole. A file that ends before its length
  // (cut short while it was sent) closes the connection, as a short body must not pass for
  // a whole one.
  void send_file_piece() {
    const std::uint64_t left = file_->size() - file_sent_;
    if (left == 0) return on_written({});
    piece_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(left, kFilePieceBytes)));
    std::size_t got = 0;
    try {
      got = file_->read(file_sent_, piece_);
    } catch (const std::system_error& error) {
      data::log_error(std::string("corvane: a download broke off: ") + error.what());
    }
    if (got == 0) return on_written(asio::error::eof);
    asio::async_write(stream_, asio::buffer(piece_.data(), got),
                      [self = shared_from_this()](const error_code& ec, std::size_t sent) {
                        self->file_sent_ += sent;
                        if (self->record_) self->record_->body_bytes += sent;
                        if (ec) return self->on_written(ec);
                        self->send_file_piece();
                      });
  }

  void on_written(const error_code& ec) {
    working_ = false;
    body_ = std::string();
    // A spooled download's temporary file goes with the last reference to it.
    file_.reset();
    if (piece_.capacity() > 0) piece_ = std::string();
    report();
    if (ec || !keep_alive_) return close();
    wait_for_next();
  }

  // What the request said of itself, kept for the observer until the response is out:
  // copies, as the parser and its buffers go before that.
  void begin_record() {
    if (!server_.observer) return;
    const auto& message = parser_->get();
    Record record;
    record.method = std::string(message.method_string());
    record.target = std::string(message.target());
    record.referer = std::string(message[http::field::referer]);
    record.user_agent = std::string(message[http::field::user_agent]);
    record.protocol = message.version() < 11 ? "HTTP/1.0" : "HTTP/1.1";
    record_ = std::move(record);
  }

  // Tells the observer of the request once, and forgets it.
  void report() {
    if (!record_) return;
    // Taken out first, so that it is told at most once; the exchange refers to this copy.
    const Record record = std::move(*record_);
    record_.reset();
    HttpExchange exchange;
    exchange.method = record.method;
    exchange.target = record.target;
    exchange.protocol = record.protocol;
    exchange.remote_address = remote_;
    exchange.referer = record.referer;
    exchange.user_agent = record.user_agent;
    exchange.user = record.user;
    exchange.route = record.route;
    exchange.received = received_;
    exchange.duration = std::chrono::steady_clock::now() - started_;
    exchange.status = record.status;
    exchange.body_bytes = record.body_bytes;
    try {
      server_.observer(exchange);
    } catch (const std::exception& error) {
      data::log_error(std::string("corvane: the request could not be logged: ") + error.what());
    }
  }

  // How an error line names the request.
  std::string describe(const HttpRequest& request) const {
    return describe_request(request.method, request.target, remote_);
  }

  void close() {
    error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
  }

  beast::tcp_stream stream_;
  HttpServer::Impl& server_;
  std::string remote_;
  beast::flat_buffer buffer_;
  std::optional<Parser> parser_;
  bool keep_alive_ = true;
  bool head_only_ = false;
  bool http10_ = false;
  // From the hand-over to a worker until the response is written.
  bool working_ = false;
  std::chrono::system_clock::time_point received_{};
  std::chrono::steady_clock::time_point started_{};
  struct Record {
    std::string method, target, referer, user_agent, user;
    std::string_view protocol, route;
    int status = 0;
    std::uint64_t body_bytes = 0;
  };
  std::optional<Record> record_;
  std::string head_;
  std::string body_;
  std::array<asio::const_buffer, 2> out_;
  // A body sent from a file, how much of it has left, and the piece on its way.
  std::shared_ptr<BodyFile> file_;
  std::uint64_t file_sent_ = 0;
  std::string piece_;
};

}  // namespace

void HttpServer::Impl::accept() {
  acceptor.async_accept(asio::make_strand(io),
                        [this](const error_code& ec, tcp::socket socket) { on_accept(ec, std::move(socket)); });
}

void HttpServer::Impl::on_accept(const error_code& ec, tcp::socket socket) {
  if (stopping || draining) return;
  if (ec == asio::error::operation_aborted) return;
  if (ec) {
    // Out of file descriptors or a connection reset before it was taken: try again shortly
    // rather than spinning.
    retry_timer.emplace(acceptor.get_executor(), std::chrono::milliseconds(50));
    retry_timer->async_wait([this](const error_code& wait_error) {
      if (!wait_error) accept();
    });
    return;
  }
  bool pause = false;
  auto connection = std::make_shared<Connection>(std::move(socket), *this);
  {
    std::lock_guard lock(accept_mutex);
    ++connections;
    pause = connections >= limits.max_connections;
    accept_paused = pause;
    // Ended connections are swept out when the list would grow, so that the sweep costs
    // little per connection.
    if (live.size() == live.capacity())
      std::erase_if(live, [](const std::weak_ptr<void>& gone) { return gone.expired(); });
    live.push_back(connection);
  }
  // A connection taken while shutdown() began is let go: the list it would be closed from
  // may have been read already.
  if (draining) return;
  connection->start();
  // At the limit, further connections wait in the listen backlog until one of these ends.
  if (!pause) accept();
}

void HttpServer::Impl::connection_closed() {
  bool resume = false;
  {
    std::lock_guard lock(accept_mutex);
    if (--connections == 0) all_closed.notify_all();
    if (accept_paused && connections < limits.max_connections) {
      accept_paused = false;
      resume = true;
    }
  }
  if (resume && !stopping && !draining) asio::post(acceptor.get_executor(), [this] { accept(); });
}

void HttpServer::Impl::close_idle() {
  std::vector<std::weak_ptr<void>> listed;
  {
    std::lock_guard lock(accept_mutex);
    listed = live;
  }
  for (const auto& weak : listed) {
    if (auto connection = std::static_pointer_cast<Connection>(weak.lock())) {
      auto executor = connection->executor();
      asio::post(executor, [connection] { connection->close_if_idle(); });
    }
  }
}

HttpServer::HttpServer(HttpLimits limits, Handler handler, Observer observer)
    : impl_(std::make_shared<Impl>(limits, std::move(handler), std::move(observer))) {}

HttpServer::~HttpServer() {
  stop();
  impl_->workers.stop();
  impl_->download_writers.stop();
}

int HttpServer::listen(const std::string& host, int port) {
  auto& acceptor = impl_->acceptor;
  error_code ec;
  auto address = asio::ip::make_address(host == "localhost" ? "127.0.0.1" : host, ec);
  if (ec) {
    tcp::resolver resolver(impl_->io);
    auto results = resolver.resolve(host, std::to_string(port));
    if (results.empty()) throw std::system_error(std::make_error_code(std::errc::address_not_available));
    address = results.begin()->endpoint().address();
  }
  tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
  acceptor.open(endpoint.protocol());
  // SO_REUSEADDR lets a restarted server bind while old connections linger in TIME_WAIT;
  // SO_REUSEPORT is left off, so a second server on a busy address fails here.
  acceptor.set_option(asio::socket_base::reuse_address(true));
  acceptor.bind(endpoint, ec);
  if (ec) {
    acceptor.close();
    throw std::system_error(ec.value(), std::generic_category());
  }
  acceptor.listen(impl_->limits.listen_backlog);
  return acceptor.local_endpoint().port();
}

void HttpServer::run() {
  impl_->accept();
  std::vector<std::thread> extra;
  for (int i = 1; i < impl_->limits.io_threads; ++i) extra.emplace_back([this] { impl_->io.run(); });
  impl_->io.run();
  for (auto& thread : extra) thread.join();
}

void HttpServer::stop() {
  impl_->stopping = true;
  impl_->io.stop();
}

bool HttpServer::shutdown(std::chrono::steady_clock::time_point deadline) {
  Impl& server = *impl_;
  server.draining = true;
  // Closing the listening socket makes the system refuse new connections at once, instead
  // of leaving them in the backlog until the process ends.
  asio::post(server.acceptor.get_executor(), [&server] {
    error_code ignored;
    server.acceptor.close(ignored);
  });
  server.close_idle();
  bool drained = false;
  {
    std::unique_lock lock(server.accept_mutex);
    drained = server.all_closed.wait_until(lock, deadline, [&server] { return server.connections == 0; });
  }
  stop();
  return drained;
}

}  // namespace corvane::host
