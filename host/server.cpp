#include "host/server.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <sstream>

#include "data/codes.h"
#include "data/logging.h"
#include "data/metrics.h"
#include "data/setting_catalogue.h"
#include "host/access_log.h"
#include "host/context.h"
#include "host/dispatch.h"
#include "host/encoding.h"
#include "host/report_files.h"

namespace corvane::host {
namespace {

constexpr std::string_view kSessionCookie = "CorvaneSession";

std::string_view cookie_value(std::string_view header, std::string_view name) {
  std::string_view rest = header;
  while (!rest.empty()) {
    auto semi = rest.find(';');
    std::string_view part = rest.substr(0, semi);
    rest = semi == std::string_view::npos ? std::string_view{} : rest.substr(semi + 1);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    auto eq = part.find('=');
    if (eq != std::string_view::npos && part.substr(0, eq) == name) return part.substr(eq + 1);
  }
  return {};
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Content types of the page resources, by extension in any letter case.
std::string_view content_type_of(const std::filesystem::path& file) {
  std::string ext = file.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), lower);
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".png", "image/png"},  {".gif", "image/gif"},         {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"}, {".ico", "image/x-icon"},     {".svg", "image/svg+xml"},
      {".js", "text/javascript"}, {".css", "text/css"},       {".htm", "text/html"},
      {".html", "text/html"}, {".txt", "text/plain"},
  };
  for (const auto& [extension, type] : kTypes) {
    if (ext == extension) return type;
  }
  return "application/octet-stream";
}

// A file of the Resources folder; nothing for a name that is not a plain relative path
// inside it, or for a file that is not there.
std::optional<std::string> read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  return std::move(content).str();
}

std::optional<std::string> read_resource(const std::filesystem::path& root, std::string_view relative) {
  std::string name = percent_decode(relative, false);
  if (name.empty() || name.find('\0') != std::string::npos || name.find('\\') != std::string::npos) return std::nullopt;
  std::filesystem::path path(name);
  if (path.is_absolute()) return std::nullopt;
  for (const auto& part : path) {
    if (part == "..") return std::nullopt;
  }
  std::error_code error;
  auto base = std::filesystem::canonical(root, error);
  if (error) return std::nullopt;
  auto file = std::filesystem::canonical(base / path, error);
  if (error || !std::filesystem::is_regular_file(file, error)) return std::nullopt;
  auto [mismatch, unused] = std::mismatch(base.begin(), base.end(), file.begin(), file.end());
  if (mismatch != base.end()) return std::nullopt;
  return read_file(file);
}

// An IPv4 or IPv6 literal as the sixteen bytes of an IPv6 address, an IPv4 one mapped, so
// that 127.0.0.1 and ::ffff:127.0.0.1 (as a dual-stack socket reports it) compare equal;
// nothing for anything else.
using AddressBytes = std::array<unsigned char, 16>;
std::optional<AddressBytes> address_bytes(const std::string& text) {
  AddressBytes bytes{};
  in_addr v4{};
  if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    bytes[10] = 0xff;
    bytes[11] = 0xff;
    std::memcpy(bytes.data() + 12, &v4, sizeof v4);
    return bytes;
  }
  if (::inet_pton(AF_INET6, text.c_str(), bytes.data()) == 1) return bytes;
  return std::nullopt;
}

// How long a health check waits for a free database connection: a pool that stays busy
// that long is itself a sign of trouble.
constexpr auto kHealthWait = std::chrono::seconds(2);

// The routes that are not pages, as the metrics name them.
inline constexpr std::string_view kRouteStatic = "static";
inline constexpr std::string_view kRouteReport = "report";
inline constexpr std::string_view kRouteHealth = "healthz";
inline constexpr std::string_view kRouteMetrics = "metrics";
inline constexpr std::string_view kRouteOther = "other";

// "GET /corvane?WCI=Home from 192.0.2.1, item Home": how an error line names the request,
// with secret-looking query values masked.
std::string describe(const HttpRequest& request, std::string_view item = {}) {
  std::string text = describe_request(request.method, request.target, request.remote_address);
  if (!item.empty()) {
    text += ", item ";
    text += item;
  }
  return text;
}

}  // namespace

WebSettings WebSettings::from(const data::Settings& settings, const std::filesystem::path& config_folder) {
  using enum data::Setting;
  using data::setting_whole;
  WebSettings web;
  const data::ListenAddress listen = data::setting_listen<web_listen>(settings);
  web.listen_host = listen.host;
  web.listen_port = listen.port;
  web.app_folder = data::resolve_path(data::setting_text<web_app_folder>(settings), config_folder);
  web.threads = static_cast<int>(setting_whole<web_threads>(settings));
  web.db_pool = static_cast<int>(setting_whole<web_db_pool>(settings));
  web.session_timeout_minutes = static_cast<int>(setting_whole<web_session_timeout>(settings));
  web.session_store = data::setting_choice<web_session_store>(settings);
  web.secure_cookies = data::setting_flag<web_secure_cookies>(settings);
  web.trusted_proxies = data::setting_addresses<web_trusted_proxies>(settings);
  web.identity_header = data::setting_text<web_identity_header>(settings);
  web.access_log = data::setting_text<web_access_log>(settings);
  if (web.access_log != "-" && web.access_log != "off" && !web.access_log.empty())
    web.access_log = data::resolve_path(web.access_log, config_folder).string();
  web.admin_from = data::setting_addresses<web_admin_from>(settings);

  HttpLimits& limits = web.limits;
  limits.workers = web.threads;
  // Half the database connections at most go to downloads being written, so that the pages
  // always find one soon.
  limits.download_writers = std::max(1, web.db_pool / 2);
  limits.io_threads = static_cast<int>(setting_whole<web_io_threads>(settings));
  limits.header_timeout = data::setting_seconds<web_header_timeout>(settings);
  limits.keep_alive_timeout = data::setting_seconds<web_keep_alive_timeout>(settings);
  limits.body_timeout = data::setting_seconds<web_body_timeout>(settings);
  limits.download_timeout = data::setting_seconds<web_download_timeout>(settings);
  limits.max_header_bytes = static_cast<std::size_t>(setting_whole<web_max_header_size>(settings));
  limits.max_header_fields = static_cast<std::size_t>(setting_whole<web_max_headers>(settings));
  limits.max_body_bytes = static_cast<std::uint64_t>(setting_whole<web_max_body_size>(settings));
  limits.max_connections = static_cast<std::size_t>(setting_whole<web_max_connections>(settings));
  limits.queue_size = static_cast<std::size_t>(setting_whole<web_queue_size>(settings));
  limits.listen_backlog = static_cast<int>(setting_whole<web_listen_backlog>(settings));
  web.shutdown_timeout = std::chrono::seconds(setting_whole<web_shutdown_timeout>(settings));
  return web;
}

struct Server::Impl {
  Impl(WebSettings web, const DatabaseSource& database);

  HttpResponse serve(HttpRequest& request);
  HttpResponse serve_page(HttpRequest& request, bool start);
  HttpResponse serve_report(HttpRequest& request, std::string_view url_path);
  HttpResponse serve_health();
  HttpResponse serve_metrics();
  bool from_admin(const HttpRequest& request) const;
  void observe(const HttpExchange& exchange);
  std::optional<SessionValues> load_session(std::string_view id, const HttpRequest& request, std::string_view item,
                                           std::string* unreadable = nullptr);
  void save_session(const Session& session, bool is_new, std::string_view sent_id, HttpResponse& response);
  std::string set_cookie(std::string_view id, bool expire) const;

  WebSettings settings;
  Services services;
  std::unique_ptr<SessionStore> sessions;
  // Declared before the server, whose threads write to it until they end.
  std::unique_ptr<AccessLog> access_log;
  std::vector<AddressBytes> admin_addresses;
  HttpServer http;
};

Server::Impl::Impl(WebSettings web, const DatabaseSource& database)
    : settings(std::move(web)),
      http(settings.limits, [this](HttpRequest& request) { return serve(request); },
           [this](const HttpExchange& exchange) { observe(exchange); }) {
  // A log file that cannot be opened (a folder not made yet, no permission) does not stop
  // the server: the error says why, and the lines go to standard output meanwhile.
  try {
    access_log = AccessLog::open(settings.access_log);
  } catch (const std::system_error& error) {
    data::log_error(std::string("corvane: ") + error.what() + "; the access log goes to standard output");
    access_log = AccessLog::open("-");
  }
  for (const std::string& address : settings.admin_from) {
    if (std::optional<AddressBytes> bytes = address_bytes(address)) admin_addresses.push_back(*bytes);
    else data::log_error("corvane: [Web] AdminFrom: '" + address + "' is not an IPv4 or IPv6 address; it is left out");
  }
  services.source = &database;
  services.app_folder = settings.app_folder;
  auto timeout = std::chrono::minutes(settings.session_timeout_minutes);
  if (settings.session_store == "database")
    sessions = std::make_unique<DatabaseSessionStore>([&database] { return database.get(); }, timeout);
  else
    sessions = std::make_unique<MemorySessionStore>(timeout);
}

std::string Server::Impl::set_cookie(std::string_view id, bool expire) const {
  std::string cookie(kSessionCookie);
  cookie += '=';
  cookie += id;
  cookie += "; Path=/; HttpOnly; SameSite=Lax";
  if (settings.secure_cookies) cookie += "; Secure";
  if (expire) cookie += "; Max-Age=0";
  return cookie;
}

// The routes: the application start, its pages, and the page resources.
HttpResponse Server::Impl::serve(HttpRequest& request) {
  std::string_view path = request.target.substr(0, request.target.find('?'));
  const bool get = request.method == "GET" || request.method == "HEAD";
  // The operator's routes answer only the configured addresses; to anyone else they do not
  // exist.
  if (get && (path == "/healthz" || path == "/metrics") && from_admin(request))
    return path == "/healthz" ? serve_health() : serve_metrics();
  if (get && path == "/") return serve_page(request, true);
  if (path == "/corvane" && (get || request.method == "POST")) return serve_page(request, false);

  HttpResponse response;
  // The pages name no icon, but browsers ask for one anyway: an empty answer keeps the
  // request from showing as a failure in their consoles.
  if (get && path == "/favicon.ico") {
    response.status = 204;
    return response;
  }
  static constexpr std::string_view kResources = "/Resources/";
  if (get && path.starts_with(kResources)) {
    std::string_view relative = path.substr(kResources.size());
    response.route = kRouteStatic;
    if (auto content = read_resource(settings.app_folder / "Resources", relative)) {
      response.content_type = content_type_of(std::filesystem::path(std::string(relative)));
      response.body = std::move(*content);
      return response;
    }
  }
  static constexpr std::string_view kReports = "/WebRpts/";
  if (get && path.starts_with(kReports)) return serve_report(request, path.substr(kReports.size()));
  response.status = 404;
  return response;
}

// A request that a front end passed on comes from the front end's address, which may well
// be an admin address: one that says it was forwarded is not taken as the operator's own.
bool Server::Impl::from_admin(const HttpRequest& request) const {
  if (!request.header("Forwarded").empty() || !request.header("X-Forwarded-For").empty() ||
      !request.header("X-Real-IP").empty())
    return false;
  const std::optional<AddressBytes> remote = address_bytes(request.remote_address);
  return remote && std::find(admin_addresses.begin(), admin_addresses.end(), *remote) != admin_addresses.end();
}

// Whether the database answers: a trivial query on a connection of the pool, with a short
// bound on the wait for one. Neither session nor cookie is involved.
HttpResponse Server::Impl::serve_health() {
  HttpResponse response;
  response.route = kRouteHealth;
  response.content_type = "text/plain; charset=utf-8";
  response.headers.emplace_back("Cache-Control", "no-store");
  response.status = 503;
  data::Database* database = services.source->get();
  if (database == nullptr) {
    const std::optional<data::DbError> error = services.source->error();
    response.body = "database not open: " + data::one_line(error ? error->description() : "still opening") + "\n";
    return response;
  }
  try {
    std::optional<data::Database::Lease> db = database->try_lease(kHealthWait);
    if (!db) {
      response.body = "database: no connection became free within 2 seconds\n";
      return response;
    }
    (*db)->query("SELECT 1");
  } catch (const data::DbError& error) {
    response.body = "database: " + data::one_line(error.description()) + "\n";
    return response;
  } catch (const std::exception& error) {
    response.body = "database: " + data::one_line(error.what()) + "\n";
    return response;
  }
  response.status = 200;
  response.body = "ok\n";
  return response;
}

// The registry's counters with the gauges read now: the pool and the sessions.
HttpResponse Server::Impl::serve_metrics() {
  HttpResponse response;
  response.route = kRouteMetrics;
  response.content_type = "text/plain; version=0.0.4; charset=utf-8";
  response.headers.emplace_back("Cache-Control", "no-store");
  data::Database::Use use;
  if (data::Database* database = services.source->get()) use = database->use();
  std::vector<data::Gauge> gauges = {
      {"corvane_db_pool_connections_in_use", "Database connections leased from the pool.", static_cast<double>(use.in_use)},
      {"corvane_db_pool_waiting", "Requests and tasks waiting for a free database connection.",
       static_cast<double>(use.waiting)},
  };
  // A store that cannot count now (its database away or busy) leaves the figure out rather
  // than report a wrong one.
  try {
    if (std::optional<std::int64_t> count = sessions->count())
      gauges.push_back({"corvane_sessions", "Live sessions in the session store.", static_cast<double>(*count)});
  } catch (const std::exception& error) {
    data::log_error(std::string("corvane: metrics: the sessions could not be counted: ") + error.what());
  }
  response.body = data::metrics().render(gauges);
  return response;
}

// Every answered request is counted, and logged unless the access log is off.
void Server::Impl::observe(const HttpExchange& exchange) {
  data::metrics().count_request(exchange.route.empty() ? kRouteOther : exchange.route, exchange.status,
                                exchange.duration);
  if (!access_log) return;
  AccessEntry entry;
  entry.remote_address = exchange.remote_address;
  entry.user = exchange.user;
  entry.received = exchange.received;
  entry.method = exchange.method;
  entry.target = exchange.target;
  entry.protocol = exchange.protocol;
  entry.status = exchange.status;
  entry.body_bytes = exchange.body_bytes;
  entry.referer = exchange.referer;
  entry.user_agent = exchange.user_agent;
  entry.duration = exchange.duration;
  access_log->write(access_line(entry));
}

// A session store that cannot be read (a database store whose server is away) leaves the
// request without a session; `unreadable`, when given, gets the error text of why.
std::optional<SessionValues> Server::Impl::load_session(std::string_view id, const HttpRequest& request,
                                                        std::string_view item, std::string* unreadable) {
  if (id.empty()) return std::nullopt;
  try {
    return sessions->load(std::string(id));
  } catch (const data::DbError& error) {
    data::log_error("corvane: session store: " + std::string(error.what()) + " (" + describe(request, item) + ")");
    if (unreadable != nullptr) *unreadable = error_text(error.number(), error.source(), error.description());
  } catch (const std::exception& error) {
    data::log_error("corvane: session store: " + std::string(error.what()) + " (" + describe(request, item) + ")");
    if (unreadable != nullptr) *unreadable = error_text(data::kInvalidProcedureCall, "Corvane", error.what());
  }
  return std::nullopt;
}

// A report file of the signed-on person's own folders; anything else is not found, so that
// a request learns nothing of other persons' files. The session is only read: fetching a
// file neither makes nor changes one.
HttpResponse Server::Impl::serve_report(HttpRequest& request, std::string_view url_path) {
  HttpResponse response;
  response.status = 404;
  response.route = kRouteReport;
  const std::string_view id = cookie_value(request.header("Cookie"), kSessionCookie);
  std::optional<SessionValues> values = load_session(id, request, {});
  if (!values) return response;
  const Session session(std::string(id), std::move(*values));
  if (session.empty("PersonID") || session.flag("PwdMustChange")) return response;
  response.log_user = session.text("UserPrincipleName");
  const std::optional<std::filesystem::path> file = owned_report_file(
      settings.app_folder, url_path, session.text("OrganisationID"), session.text("PersonID"));
  if (!file) return response;
  // Sent from the file a piece at a time, so that a large report is never held whole.
  std::shared_ptr<BodyFile> content = BodyFile::open(*file);
  if (!content) return response;
  response.status = 200;
  response.content_type = report_content_type(*file);
  response.file = std::move(content);
  response.headers.emplace_back("Cache-Control", "no-store");
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  // A report page runs no script of its own and may not act for the person on this site.
  if (response.content_type == "text/html") response.headers.emplace_back("Content-Security-Policy", "sandbox");
  return response;
}

// A session is created by the first value written to it and after that only updated with
// what each request changed. A new identifier (at logon) moves the values to a new row.
void Server::Impl::save_session(const Session& session, bool is_new, std::string_view sent_id,
                                HttpResponse& response) {
  if (session.renew_requested()) {
    const std::string renewed = new_session_id();
    sessions->create(renewed, session.values());
    if (!is_new) sessions->erase(session.id());
    response.headers.emplace_back("Set-Cookie", set_cookie(renewed, false));
    return;
  }
  if (is_new) {
    // A first request that stored nothing (the start page, the logon page) makes no session.
    if (session.values().empty()) return;
    sessions->create(session.id(), session.values());
  } else if (session.changed()) {
    sessions->update(session.id(), session.changes());
  } else {
    sessions->touch(session.id());
  }
  if (session.id() != sent_id) response.headers.emplace_back("Set-Cookie", set_cookie(session.id(), false));
}

HttpResponse Server::Impl::serve_page(HttpRequest& http_request, bool start) {
  Request request;
  request.method = http_request.method;
  request.remote_address = http_request.remote_address;
  if (!start) parse_target(http_request.target, request);
  if (request.method == "POST") request.form = Form::parse(http_request.body);
  if (!settings.identity_header.empty() &&
      std::find(settings.trusted_proxies.begin(), settings.trusted_proxies.end(), http_request.remote_address) !=
          settings.trusted_proxies.end()) {
    request.verified_identity = http_request.header(settings.identity_header);
  }

  const std::string_view sent_id = cookie_value(http_request.header("Cookie"), kSessionCookie);
  std::string id(sent_id);
  // Without a session the guard sends the request to the Inactive page.
  std::string unreadable;
  std::optional<SessionValues> stored = load_session(id, http_request, request.item, &unreadable);
  // A session that cannot be read now (the store's database is away) has not timed out: a
  // page that needs it shows the error page with the store's error, and the session is
  // neither replaced nor dropped, so that it serves again once the store can be read.
  const WebItem* guarded = unreadable.empty() || start ? nullptr : find_web_item(request.item);
  if (guarded != nullptr && guarded->guard != Guard::open) {
    HttpResponse response;
    response.route = guarded->name;
    response.status = 302;
    response.headers.emplace_back("Cache-Control", "no-store");
    response.headers.emplace_back("Location", URLFor("SysError", unreadable));
    return response;
  }
  bool is_new = !stored;
  if (is_new) id = new_session_id();
  Session session(id, stored ? std::move(*stored) : SessionValues{});

  Response page;
  {
    Context context(request, session, page, services);
    // A request naming no item starts the application.
    if (start || request.item.empty()) WebClass_Start(context);
    else dispatch(context);
  }

  HttpResponse response;
  // The metrics count known items only, so that made-up names cannot grow their labels.
  const WebItem* item = find_web_item(request.item);
  response.route = item != nullptr ? item->name : kRouteOther;
  if (!session.empty("PersonID")) response.log_user = session.text("UserPrincipleName");
  if (session.abandoned()) {
    try {
      if (!is_new) sessions->erase(id);
    } catch (const std::exception& error) {
      data::log_error("corvane: session store: " + std::string(error.what()) + " (" +
                      describe(http_request, request.item) + ")");
    }
    response.headers.emplace_back("Set-Cookie", set_cookie("", true));
  } else {
    try {
      save_session(session, is_new, sent_id, response);
    } catch (const std::exception& error) {
      data::log_error("corvane: session store: " + std::string(error.what()) + " (" +
                      describe(http_request, request.item) + ")");
    }
  }

  response.headers.emplace_back("Cache-Control", "no-store");
  response.headers.emplace_back("Expires", "0");
  if (page.redirected()) {
    response.status = 302;
    response.headers.emplace_back("Location", *page.redirect_url());
    return response;
  }
  if (const std::optional<Download>& download = page.download()) {
    // A file goes as its writer makes it, without conversion; the browser is told to save it
    // and not to guess another type from its content. The writer runs on a download writer
    // once this returns, into a spool, and is done with the database before the first byte
    // is sent.
    response.content_type = download->content_type;
    response.headers.emplace_back("Content-Disposition", content_disposition(download->file_name));
    response.headers.emplace_back("X-Content-Type-Options", "nosniff");
    response.stream = download->write;
    return response;
  }
  response.content_type = "text/html; charset=windows-1252";
  response.body.reserve(page.body().size() + page.body().size() / 16);
  append_cp1252(response.body, page.body());
  return response;
}

Server::Server(WebSettings settings, const DatabaseSource& database)
    : impl_(std::make_unique<Impl>(std::move(settings), database)) {}

Server::~Server() = default;

int Server::bind() { return impl_->http.listen(impl_->settings.listen_host, impl_->settings.listen_port); }

void Server::run() { impl_->http.run(); }
void Server::stop() { impl_->http.stop(); }
bool Server::shutdown(std::chrono::steady_clock::time_point deadline) { return impl_->http.shutdown(deadline); }

}  // namespace corvane::host
