#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/database.h"
#include "data/settings.h"
#include "host/database_source.h"
#include "host/http_server.h"
#include "host/session.h"

namespace corvane::host {

// The [Web] settings of the configuration.
struct WebSettings {
  std::string listen_host = "127.0.0.1";
  int listen_port = 8080;  // 0 picks a free port
  std::filesystem::path app_folder = ".";
  // Workers that run handlers; connections are not bound to them.
  int threads = 8;
  int db_pool = 4;
  int session_timeout_minutes = 20;
  std::string session_store = "memory";
  bool secure_cookies = false;
  std::vector<std::string> trusted_proxies;
  std::string identity_header;
  // Where the access log goes: "-" for standard output, "off" for none, or a file's path
  // (relative to the configuration's folder).
  std::string access_log = "-";
  // The addresses from which /healthz and /metrics answer; every other gets 404.
  std::vector<std::string> admin_from = {"127.0.0.1", "::1"};
  // Time-outs, sizes, connections, the worker queue and the I/O threads.
  HttpLimits limits;
  // How long a stopping server lets the requests in progress, and a report run, finish.
  std::chrono::seconds shutdown_timeout{20};

  static WebSettings from(const data::Settings& settings, const std::filesystem::path& config_folder);
};

class Server {
 public:
  // The database may open only after the start (see DatabaseSource).
  Server(WebSettings settings, const DatabaseSource& database);
  ~Server();
  // Binds the listening socket; returns the port (useful when 0 was asked for). Throws
  // std::system_error when the address cannot be bound.
  int bind();
  // Serves until stop() or shutdown() is called.
  void run();
  void stop();
  // Refuses new connections and lets the requests in progress finish until the deadline
  // (see HttpServer::shutdown); gives whether they all did.
  bool shutdown(std::chrono::steady_clock::time_point deadline);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvane::host
