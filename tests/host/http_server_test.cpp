// The HTTP transport in-process, driven through raw sockets: limits, time-outs, the worker
// queue, pipelining and old clients.
#include "host/http_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <filesystem>
#include <memory>
#include <mutex>
#include <chrono>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace corvane::host {
namespace {

using namespace std::chrono_literals;

bool is_chunked(std::string_view head) { return head.find("\r\nTransfer-Encoding: chunked\r\n") != std::string_view::npos; }

// A chunked body taken apart: its bytes, the size of each chunk, and whether the last
// chunk came.
struct Dechunked {
  std::string body;
  std::vector<std::size_t> sizes;
  bool complete = false;
  std::size_t length = 0;  // bytes of the framed body up to its end, when complete
};

Dechunked dechunk(std::string_view framed, bool keep_body = true) {
  Dechunked out;
  std::size_t at = 0;
  for (;;) {
    const std::size_t line_end = framed.find("\r\n", at);
    if (line_end == std::string_view::npos) return out;
    std::size_t size = 0;
    const auto [end, ec] = std::from_chars(framed.data() + at, framed.data() + line_end, size, 16);
    if (ec != std::errc() || end != framed.data() + line_end) return out;
    const std::size_t data = line_end + 2;
    if (size == 0) {
      out.complete = framed.substr(data, 2) == "\r\n";
      out.length = data + 2;
      return out;
    }
    if (framed.size() < data + size + 2 || framed.substr(data + size, 2) != "\r\n") return out;
    if (keep_body) out.body.append(framed.substr(data, size));
    out.sizes.push_back(size);
    at = data + size + 2;
  }
}

std::optional<std::size_t> chunked_length(std::string_view framed) {
  const Dechunked d = dechunk(framed, false);
  if (!d.complete) return std::nullopt;
  return d.length;
}

// A socket to the server that sends exactly the bytes it is given.
class RawClient {
 public:
  // A receive buffer size, when given, keeps what the system takes in for a slow reader small.
  explicit RawClient(int port, int receive_buffer = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (receive_buffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      throw std::system_error(errno, std::generic_category(), "connect");
  }
  ~RawClient() { ::close(fd_); }
  RawClient(const RawClient&) = delete;

  bool send(std::string_view bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }

  // Reads until the response is whole (by its Content-Length), the peer closes or the time
  // is up; gives what was read.
  std::string read_response(std::chrono::milliseconds wait = 5s) {
    std::string response;
    auto until = std::chrono::steady_clock::now() + wait;
    while (!whole(response)) {
      if (!read_some(response, until)) break;
    }
    // Bytes read past this response belong to the next one.
    auto end = whole_length(response);
    if (end && *end < response.size()) {
      pending_ = response.substr(*end);
      response.resize(*end);
    }
    return response;
  }

  // Everything until the server closes the connection or the time is up.
  std::string read_until_closed(std::chrono::milliseconds wait = 5s) {
    std::string text;
    auto until = std::chrono::steady_clock::now() + wait;
    while (read_some(text, until)) {
    }
    return text;
  }

  // At least that many bytes, fewer only when the connection ends or the time is up.
  std::string read_at_least(std::size_t bytes, std::chrono::milliseconds wait = 5s) {
    std::string text;
    auto until = std::chrono::steady_clock::now() + wait;
    while (text.size() < bytes && read_some(text, until)) {
    }
    return text;
  }

  bool closed() const { return eof_; }

  // True when the server closes the connection within the time.
  bool closed_within(std::chrono::milliseconds wait) {
    std::string ignored;
    auto until = std::chrono::steady_clock::now() + wait;
    while (read_some(ignored, until)) {
    }
    return eof_;
  }

 private:
  static std::optional<std::size_t> whole_length(const std::string& text) {
    auto end = text.find("\r\n\r\n");
    if (end == std::string::npos) return std::nullopt;
    if (is_chunked(text.substr(0, end + 4)) && !text.starts_with("HTTP/1.1 204")) {
      const std::optional<std::size_t> body = chunked_length(std::string_view(text).substr(end + 4));
      if (!body) return std::nullopt;
      return end + 4 + *body;
    }
    auto at = text.find("Content-Length: ");
    if (at == std::string::npos || at > end) return end + 4;
    std::size_t length = std::stoul(text.substr(at + 16));
    if (text.size() < end + 4 + length) return std::nullopt;
    return end + 4 + length;
  }
  static bool whole(const std::string& text) { return whole_length(text).has_value(); }

  bool read_some(std::string& out, std::chrono::steady_clock::time_point until) {
    if (!pending_.empty()) {
      out += pending_;
      pending_.clear();
      return true;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left <= 0ms) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[8192];
    ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) {
      eof_ = true;
      return false;
    }
    out.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  int fd_ = -1;
  bool eof_ = false;
  std::string pending_;
};

int status_of(const std::string& response) {
  if (!response.starts_with("HTTP/1.1 ")) return 0;
  return std::stoi(response.substr(9, 3));
}

std::string body_of(const std::string& response) {
  auto end = response.find("\r\n\r\n");
  return end == std::string::npos ? std::string{} : response.substr(end + 4);
}

std::string get(std::string_view target, std::string_view extra = {}) {
  std::string request = "GET ";
  request += target;
  request += " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  request += extra;
  request += "\r\n";
  return request;
}

// Answers "/echo..." with its target, "/size" with the length of the body, and "/slow"
// after holding its worker for a while.
HttpResponse test_handler(HttpRequest& request) {
  HttpResponse response;
  response.content_type = "text/plain";
  if (request.target.starts_with("/slow")) std::this_thread::sleep_for(700ms);
  if (request.target == "/size") response.body = std::to_string(request.body.size());
  else response.body = std::string(request.target);
  return response;
}

// A server with the given limits on a free port, run on its own thread.
class RunningServer {
 public:
  explicit RunningServer(HttpLimits limits, HttpServer::Handler handler = test_handler,
                         HttpServer::Observer observer = {})
      : server_(limits, std::move(handler), std::move(observer)) {
    port_ = server_.listen("127.0.0.1", 0);
    thread_ = std::thread([this] { server_.run(); });
  }
  ~RunningServer() {
    server_.stop();
    thread_.join();
  }
  int port() const { return port_; }

 private:
  HttpServer server_;
  int port_ = 0;
  std::thread thread_;
};

HttpLimits quick_limits() {
  HttpLimits limits;
  limits.header_timeout = 1s;
  limits.keep_alive_timeout = 1s;
  limits.body_timeout = 2s;
  limits.workers = 2;
  return limits;
}

TEST(HttpServer, ASlowSenderIsClosedAtTheHeaderTimeWhileOthersAreServed) {
  RunningServer server(quick_limits());
  RawClient slow(server.port());
  ASSERT_TRUE(slow.send("GET /echo HTTP/1.1\r\nHost: x\r\n"));
  // The slow one keeps trickling header lines in, each well within any per-read time, for
  // three times the header time; others are answered meanwhile.
  bool closed = false;
  for (int i = 0; i < 15 && !closed; ++i) {
    RawClient other(server.port());
    other.send(get("/echo?other"));
    EXPECT_EQ(body_of(other.read_response()), "/echo?other");
    slow.send("X-Trickle: 1\r\n");
    closed = slow.closed_within(200ms);
  }
  EXPECT_TRUE(closed);
}

TEST(HttpServer, AnIdleKeepAliveConnectionIsClosedAfterItsIdleTime) {
  RunningServer server(quick_limits());
  RawClient client(server.port());
  client.send(get("/echo"));
  EXPECT_EQ(status_of(client.read_response()), 200);
  EXPECT_TRUE(client.closed_within(2500ms));
}

TEST(HttpServer, BodiesOverTheLimitAreRefusedWithContentLengthOrChunked) {
  HttpLimits limits = quick_limits();
  limits.max_body_bytes = 1000;
  RunningServer server(limits);

  struct Case {
    const char* name;
    std::string request;
    int status;
    std::string body;
  };
  const std::string chunk_600 = "258\r\n" + std::string(600, 'a') + "\r\n";
  const Case cases[] = {
      {"length within", "POST /size HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n" + std::string(1000, 'a'),
       200, "1000"},
      {"length over", "POST /size HTTP/1.1\r\nHost: x\r\nContent-Length: 1001\r\n\r\n" + std::string(1001, 'a'), 413,
       ""},
      {"chunked within", "POST /size HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" + chunk_600 + "0\r\n\r\n",
       200, "600"},
      {"chunked over",
       "POST /size HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" + chunk_600 + chunk_600 + "0\r\n\r\n", 413,
       ""},
  };
  for (const Case& c : cases) {
    RawClient client(server.port());
    client.send(c.request);
    std::string response = client.read_response();
    EXPECT_EQ(status_of(response), c.status) << c.name;
    EXPECT_EQ(body_of(response), c.body) << c.name;
  }
}

TEST(HttpServer, HeadersOverTheSizeOrCountLimitAreRefused) {
  HttpLimits limits = quick_limits();
  limits.max_header_bytes = 2048;
  limits.max_header_fields = 10;
  RunningServer server(limits);

  std::string many;
  for (int i = 0; i < 11; ++i) many += "X-Field-" + std::to_string(i) + ": 1\r\n";
  const std::pair<std::string, int> cases[] = {
      {get("/echo", "X-Big: " + std::string(1000, 'b') + "\r\n"), 200},
      {get("/echo", "X-Big: " + std::string(3000, 'b') + "\r\n"), 431},
      {get("/echo", many), 431},
      {"NONSENSE\r\n\r\n", 400},
  };
  for (const auto& [request, status] : cases) {
    RawClient client(server.port());
    client.send(request);
    EXPECT_EQ(status_of(client.read_response()), status) << request.substr(0, 40);
  }
}

TEST(HttpServer, AFullWorkerQueueIsAnswered503WithRetryAfter) {
  HttpLimits limits = quick_limits();
  limits.workers = 1;
  limits.queue_size = 1;
  limits.keep_alive_timeout = 5s;
  RunningServer server(limits);

  // One request holds the worker, one waits in the queue, the third finds it full.
  RawClient running(server.port());
  running.send(get("/slow?1"));
  std::this_thread::sleep_for(150ms);
  RawClient waiting(server.port());
  waiting.send(get("/slow?2"));
  std::this_thread::sleep_for(150ms);
  RawClient refused(server.port());
  refused.send(get("/echo?3"));

  std::string answer = refused.read_response();
  EXPECT_EQ(status_of(answer), 503);
  EXPECT_NE(answer.find("\r\nRetry-After: 1\r\n"), std::string::npos);
  EXPECT_EQ(body_of(running.read_response()), "/slow?1");
  EXPECT_EQ(body_of(waiting.read_response()), "/slow?2");
  // Once the queue has room again the same connection is served.
  refused.send(get("/echo?4"));
  EXPECT_EQ(body_of(refused.read_response()), "/echo?4");
}

TEST(HttpServer, PipelinedRequestsAreAnsweredInOrder) {
  RunningServer server(quick_limits());
  RawClient client(server.port());
  // The slow one first: its answer must still come first.
  client.send(get("/slow?a") + get("/echo?b") + "POST /size HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc" +
              get("/echo?d"));
  EXPECT_EQ(body_of(client.read_response()), "/slow?a");
  EXPECT_EQ(body_of(client.read_response()), "/echo?b");
  EXPECT_EQ(body_of(client.read_response()), "3");
  EXPECT_EQ(body_of(client.read_response()), "/echo?d");
}

TEST(HttpServer, Http10ClientsAreAnsweredAndClosedUnlessTheyAskToKeepAlive) {
  RunningServer server(quick_limits());
  {
    RawClient client(server.port());
    client.send("GET /echo?old HTTP/1.0\r\n\r\n");
    std::string response = client.read_response();
    EXPECT_EQ(body_of(response), "/echo?old");
    EXPECT_NE(response.find("Connection: close"), std::string::npos);
    EXPECT_TRUE(client.closed_within(1s));
  }
  RawClient client(server.port());
  client.send("GET /echo?1 HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
  EXPECT_NE(client.read_response().find("Connection: keep-alive"), std::string::npos);
  client.send("GET /echo?2 HTTP/1.0\r\n\r\n");
  EXPECT_EQ(body_of(client.read_response()), "/echo?2");
}

TEST(HttpServer, PastTheConnectionLimitNewConnectionsWaitUntilOneEnds) {
  HttpLimits limits = quick_limits();
  limits.max_connections = 2;
  limits.keep_alive_timeout = 10s;
  limits.header_timeout = 10s;
  RunningServer server(limits);

  auto first = std::make_unique<RawClient>(server.port());
  RawClient second(server.port());
  first->send(get("/echo?1"));
  second.send(get("/echo?2"));
  EXPECT_EQ(status_of(first->read_response()), 200);
  EXPECT_EQ(status_of(second.read_response()), 200);

  // The third connects (the backlog takes it) but is not served while two are held...
  RawClient third(server.port());
  third.send(get("/echo?3"));
  EXPECT_EQ(third.read_response(500ms), "");
  // ...and those held are still served.
  second.send(get("/echo?2b"));
  EXPECT_EQ(body_of(second.read_response()), "/echo?2b");
  // When one ends, the waiting one is taken.
  first.reset();
  EXPECT_EQ(body_of(third.read_response()), "/echo?3");
}

TEST(HttpServer, ASecondServerOnABusyAddressIsRefused) {
  RunningServer server(quick_limits());
  HttpServer second(quick_limits(), test_handler);
  try {
    second.listen("127.0.0.1", server.port());
    FAIL() << "the second server bound a busy address";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code(), std::errc::address_in_use);
  }
}

TEST(HttpServer, AHandlerThatThrowsIsAnswered500AndTheConnectionGoesOn) {
  HttpServer::Handler throwing = [](HttpRequest& request) -> HttpResponse {
    if (request.target == "/throw") throw std::runtime_error("broken");
    return test_handler(request);
  };
  HttpServer server(quick_limits(), throwing);
  int port = server.listen("127.0.0.1", 0);
  std::thread thread([&server] { server.run(); });
  {
    RawClient client(port);
    client.send(get("/throw"));
    EXPECT_EQ(status_of(client.read_response()), 500);
    client.send(get("/echo?after"));
    EXPECT_EQ(body_of(client.read_response()), "/echo?after");
  }
  server.stop();
  thread.join();
}

// ---------------------------------------------------------------------------------------------
// Streamed bodies

// Row i of a CSV-like body, of varying length, so that a lost, doubled or reordered piece
// shows in the bytes that arrive.
std::string csv_row(int i) {
  std::string row = std::to_string(i);
  row += ",row ";
  row += std::to_string(i);
  row += ',';
  row.append(static_cast<std::size_t>(i % 97), static_cast<char>('a' + i % 26));
  row += "\r\n";
  return row;
}

// The rows written one at a time until the body holds at least `bytes`; gives the body.
std::string write_rows(ByteSink* out, std::size_t bytes) {
  std::string written;
  for (int i = 0; written.size() < bytes; ++i) {
    const std::string row = csv_row(i);
    if (out) out->write(row);
    written += row;
  }
  return written;
}

constexpr std::size_t kTenMegabytes = 10 * 1000 * 1000;

// What the writers did, for the tests to check. `held` stands for what a writer holds while
// it writes (a database lease): it expires when the host lets go of the writer.
struct WriterLog {
  std::atomic<bool> ran{false};
  // A "gated" writer waits until the gate opens, as one whose query is slow.
  std::atomic<bool> gate_open{false};
  std::mutex mutex;
  std::weak_ptr<int> held;
  bool let_go() {
    std::lock_guard lock(mutex);
    return held.expired();
  }
};

// "/stream/<kind>" streams a body of that kind; anything else is test_handler's.
HttpServer::Handler streaming_handler(WriterLog& log) {
  return [&log](HttpRequest& request) -> HttpResponse {
    if (!request.target.starts_with("/stream/")) return test_handler(request);
    HttpResponse response;
    response.content_type = "text/csv";
    response.headers.emplace_back("X-Kind", "download");
    const std::string kind(request.target.substr(8));
    auto held = std::make_shared<int>(0);
    {
      std::lock_guard lock(log.mutex);
      log.held = held;
    }
    response.stream = [&log, kind, held](ByteSink& out) {
      log.ran = true;
      if (kind == "rows") write_rows(&out, kTenMegabytes);
      if (kind == "large") out.write(std::string(300'000, 'L'));
      if (kind == "small") out.write(std::string(1000, 's'));
      if (kind == "gated") {
        while (!log.gate_open) std::this_thread::sleep_for(5ms);
        out.write("through the gate");
      }
      if (kind == "broken") {
        write_rows(&out, 300'000);
        throw std::runtime_error("the query failed half-way");
      }
      if (kind == "failing") throw std::runtime_error("the query failed at once");
    };
    return response;
  };
}

std::string head_of(const std::string& response) { return response.substr(0, response.find("\r\n\r\n") + 4); }

std::string content_length(const std::string& head) {
  const std::size_t at = head.find("\r\nContent-Length: ");
  if (at == std::string::npos) return {};
  return head.substr(at + 18, head.find("\r\n", at + 18) - at - 18);
}

// The unnamed temporary files that this process holds open: the spooled downloads.
int open_spool_files() {
  int count = 0;
  const std::string folder = std::filesystem::temp_directory_path().string();
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (!error && target.starts_with(folder) && target.ends_with(" (deleted)")) ++count;
  }
  return count;
}

// Waits up to two seconds for the condition.
template <class Condition>
bool soon(Condition condition) {
  const auto until = std::chrono::steady_clock::now() + 2s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

TEST(HttpServer, AStreamedBodyArrivesWholeWithItsLengthAndTheConnectionGoesOn) {
  WriterLog log;
  RunningServer server(quick_limits(), streaming_handler(log));
  struct Case {
    const char* kind;
    std::string body;
    const char* request_line;
  };
  const Case cases[] = {
      {"rows", write_rows(nullptr, kTenMegabytes), "HTTP/1.1"},  // many small pieces, spooled to a file
      {"large", std::string(300'000, 'L'), "HTTP/1.1"},          // one piece past the memory bound
      {"small", std::string(1000, 's'), "HTTP/1.1"},             // kept in memory
      {"nothing", "", "HTTP/1.1"},
      // An old client knows no chunks; with the length known it keeps its connection.
      {"large", std::string(300'000, 'L'), "HTTP/1.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.request_line);
    RawClient client(server.port());
    // The next request is sent at once behind the streamed one: it waits its turn.
    const std::string keep_alive = std::string(c.request_line) == "HTTP/1.0" ? "Connection: keep-alive\r\n" : "";
    client.send(std::string("GET /stream/") + c.kind + " " + c.request_line + "\r\nHost: x\r\n" + keep_alive + "\r\n" +
                get("/echo?after"));
    const std::string response = client.read_response(20s);
    const std::string head = head_of(response);
    EXPECT_EQ(status_of(response), 200);
    EXPECT_FALSE(is_chunked(head)) << head;
    EXPECT_EQ(content_length(head), std::to_string(c.body.size())) << head;
    EXPECT_NE(head.find("\r\nContent-Type: text/csv\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("\r\nX-Kind: download\r\n"), std::string::npos) << head;
    EXPECT_TRUE(body_of(response) == c.body) << "got " << body_of(response).size() << " bytes of " << c.body.size();
    EXPECT_EQ(body_of(client.read_response()), "/echo?after");
  }
  EXPECT_TRUE(soon([] { return open_spool_files() == 0; }));
}

TEST(HttpServer, HeadOfAStreamedResponseSendsTheHeadAloneWithoutRunningTheWriter) {
  WriterLog log;
  RunningServer server(quick_limits(), streaming_handler(log));
  RawClient client(server.port());
  client.send("HEAD /stream/rows HTTP/1.1\r\nHost: x\r\n\r\n");
  const std::string head = client.read_at_least(1, 2s);
  EXPECT_EQ(status_of(head), 200);
  EXPECT_TRUE(head.ends_with("\r\n\r\n")) << head;
  // The length is not known without running the writer, and nothing is said of it.
  EXPECT_FALSE(is_chunked(head)) << head;
  EXPECT_EQ(content_length(head), "") << head;
  // Any body byte would be read as the start of the next response.
  client.send(get("/echo?next"));
  const std::string next = client.read_response();
  EXPECT_EQ(status_of(next), 200) << next.substr(0, 40);
  EXPECT_EQ(body_of(next), "/echo?next");
  EXPECT_FALSE(log.ran);
  EXPECT_TRUE(log.let_go());
}

// A browser that reads a large download slowly, or not at all, holds neither the worker nor
// what the writer held; it is cut off at the one deadline for the whole download however
// steadily it reads, and the spooled file goes with it, as it does when the browser leaves.
TEST(HttpServer, ASlowReaderOfADownloadHoldsNoWorkerAndIsCutAtTheDownloadDeadline) {
  HttpLimits limits = quick_limits();
  limits.workers = 1;
  // Each piece is taken well within the body time: only the overall deadline ends it.
  limits.body_timeout = 1s;
  limits.download_timeout = 2s;
  WriterLog log;
  RunningServer server(limits, streaming_handler(log));
  ASSERT_EQ(open_spool_files(), 0);

  RawClient slow(server.port(), 16 * 1024);
  const auto asked = std::chrono::steady_clock::now();
  slow.send(get("/stream/rows"));
  const std::string head = slow.read_at_least(4096, 5s);
  ASSERT_EQ(status_of(head), 200);
  // The writer is let go and the one worker is free while the body is still being sent.
  EXPECT_TRUE(soon([&log] { return log.let_go(); }));
  EXPECT_EQ(open_spool_files(), 1);
  {
    RawClient page(server.port());
    page.send(get("/echo?page"));
    EXPECT_EQ(body_of(page.read_response(1s)), "/echo?page");
  }

  // A few kilobytes now and then, far more often than the body time, until past the
  // deadline; then whatever the server had sent before it closed, at full speed.
  std::string received = head;
  while (!slow.closed() && std::chrono::steady_clock::now() - asked < limits.download_timeout + 500ms) {
    received += slow.read_at_least(4096, 200ms);
    std::this_thread::sleep_for(20ms);
  }
  received += slow.read_until_closed(3s);
  EXPECT_TRUE(slow.closed());
  EXPECT_GT(received.size(), 100'000u);
  EXPECT_LT(received.size(), kTenMegabytes);
  EXPECT_TRUE(soon([] { return open_spool_files() == 0; }));
}

TEST(HttpServer, DownloadsAreWrittenApartFromTheWorkersAndWaitTheirTurn) {
  HttpLimits limits = quick_limits();
  limits.workers = 1;
  limits.download_writers = 1;
  WriterLog log;
  RunningServer server(limits, streaming_handler(log));
  // One download is being written (its query is slow), the next waits for the writer...
  RawClient first(server.port());
  first.send(get("/stream/gated"));
  RawClient second(server.port());
  second.send(get("/stream/gated"));
  EXPECT_TRUE(soon([&log] { return log.ran.load(); }));
  // ...and the one worker still answers the pages.
  for (int i = 0; i < 3; ++i) {
    RawClient page(server.port());
    page.send(get("/echo?page"));
    EXPECT_EQ(body_of(page.read_response(1s)), "/echo?page");
  }
  log.gate_open = true;
  EXPECT_EQ(body_of(first.read_response()), "through the gate");
  EXPECT_EQ(body_of(second.read_response()), "through the gate");
}

TEST(HttpServer, TheSpooledFileOfADownloadGoesWhenTheBrowserLeavesMidway) {
  WriterLog log;
  RunningServer server(quick_limits(), streaming_handler(log));
  for (const bool read_some_first : {true, false}) {
    SCOPED_TRACE(read_some_first ? "after reading some" : "before reading any");
    {
      RawClient client(server.port(), 16 * 1024);
      client.send(get("/stream/rows"));
      if (read_some_first) {
        EXPECT_GE(client.read_at_least(100'000).size(), 100'000u);
      }
      EXPECT_TRUE(soon([] { return open_spool_files() == 1; }));
    }
    EXPECT_TRUE(soon([] { return open_spool_files() == 0; }));
  }
  // The server goes on serving.
  RawClient next(server.port());
  next.send(get("/echo?next"));
  EXPECT_EQ(body_of(next.read_response()), "/echo?next");
}

TEST(HttpServer, AWriterThatFailsIsAnswered500AndTheConnectionGoesOn) {
  WriterLog log;
  RunningServer server(quick_limits(), streaming_handler(log));
  // Nothing leaves before the writer is done, so a failure at any point is told as it is
  // for any handler, and no part of the file passes for the whole.
  for (const char* kind : {"broken", "failing"}) {
    SCOPED_TRACE(kind);
    RawClient client(server.port());
    client.send(get(std::string("/stream/") + kind));
    const std::string response = client.read_response();
    EXPECT_EQ(status_of(response), 500);
    EXPECT_EQ(content_length(head_of(response)), "0") << response;
    client.send(get("/echo?after"));
    EXPECT_EQ(body_of(client.read_response()), "/echo?after");
  }
  EXPECT_TRUE(soon([] { return open_spool_files() == 0; }));
}

// ---------------------------------------------------------------------------------------------
// What the access log and the metrics are told

// The exchanges told to the observer, copied, as the observer sees them only during the call.
struct Told {
  std::string method, target, user_agent, route, user;
  int status = 0;
  std::uint64_t body_bytes = 0;
};

class Observations {
 public:
  HttpServer::Observer observer() {
    return [this](const HttpExchange& e) {
      std::lock_guard lock(mutex_);
      told_.push_back({std::string(e.method), std::string(e.target), std::string(e.user_agent), std::string(e.route),
                       std::string(e.user), e.status, e.body_bytes});
    };
  }
  // What was told once `count` exchanges were, or after a while whatever was.
  std::vector<Told> wait_for(std::size_t count) {
    for (int i = 0; i < 200; ++i) {
      {
        std::lock_guard lock(mutex_);
        if (told_.size() >= count) return told_;
      }
      std::this_thread::sleep_for(10ms);
    }
    std::lock_guard lock(mutex_);
    return told_;
  }

 private:
  std::mutex mutex_;
  std::vector<Told> told_;
};

TEST(HttpServer, EveryAnsweredRequestIsToldOnceWithItsStatusAndTheBodyBytesSent) {
  HttpLimits limits = quick_limits();
  limits.max_body_bytes = 1000;
  Observations observations;
  WriterLog log;
  RunningServer server(
      limits,
      [&log](HttpRequest& request) {
        HttpResponse response = streaming_handler(log)(request);
        response.route = "tested";
        response.log_user = "ada";
        return response;
      },
      observations.observer());

  struct Case {
    const char* name;
    std::string request;
    Told told;
  };
  const Case cases[] = {
      {"a page", get("/echo?x=1", "User-Agent: probe\r\n"), {"GET", "/echo?x=1", "probe", "tested", "ada", 200, 9}},
      {"the head alone", "HEAD /echo HTTP/1.1\r\nHost: x\r\n\r\n", {"HEAD", "/echo", "", "tested", "ada", 200, 0}},
      {"a streamed body", get("/stream/large"), {"GET", "/stream/large", "", "tested", "ada", 200, 300'000}},
      {"a stream that failed at once", get("/stream/failing"), {"GET", "/stream/failing", "", "", "", 500, 0}},
      // Refused before any handler ran: no route and no person.
      {"a body over the limit",
       "POST /size HTTP/1.1\r\nHost: x\r\nContent-Length: 1001\r\n\r\n" + std::string(1001, 'a'),
       {"POST", "/size", "", "", "", 413, 0}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    RawClient client(server.port());
    client.send(c.request);
    ASSERT_EQ(status_of(client.read_response(20s)), c.told.status) << c.name;
    const std::vector<Told> told = observations.wait_for(i + 1);
    ASSERT_EQ(told.size(), i + 1) << c.name;
    const Told& last = told.back();
    EXPECT_EQ(last.method, c.told.method) << c.name;
    EXPECT_EQ(last.target, c.told.target) << c.name;
    EXPECT_EQ(last.user_agent, c.told.user_agent) << c.name;
    EXPECT_EQ(last.route, c.told.route) << c.name;
    EXPECT_EQ(last.user, c.told.user) << c.name;
    EXPECT_EQ(last.status, c.told.status) << c.name;
    EXPECT_EQ(last.body_bytes, c.told.body_bytes) << c.name;
  }
  // Nothing was told twice.
  EXPECT_EQ(observations.wait_for(std::size(cases) + 1).size(), std::size(cases));
}

}  // namespace
}  // namespace corvane::host
