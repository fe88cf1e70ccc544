#include "host/server.h"

#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <iostream>

#include "host/context.h"
#include "host/dispatch.h"
#include "host/encoding.h"

namespace corvane::host {
namespace {

constexpr std::string_view kSessionCookie = "CorvaneSession";

int to_int(const std::string& text, int fallback) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() ? value : fallback;
}

std::vector<std::string> split_list(const std::string& text) {
  std::vector<std::string> out;
  std::string current;
  for (char c : text + ",") {
    if (c == ',' || c == ' ' || c == ';') {
      if (!current.empty()) out.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  return out;
}

std::string cookie_value(const httplib::Request& req, std::string_view name) {
  std::string header = req.get_header_value("Cookie");
  std::string_view rest = header;
  while (!rest.empty()) {
    auto semi = rest.find(';');
    std::string_view part = rest.substr(0, semi);
    rest = semi == std::string_view::npos ? std::string_view{} : rest.substr(semi + 1);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    auto eq = part.find('=');
    if (eq != std::string_view::npos && part.substr(0, eq) == name) return std::string(part.substr(eq + 1));
  }
  return {};
}

// The query parameters WCI and WCE from the raw request target. WCE is always the last
// parameter, so everything after "WCE=" belongs to the event, '&' included.
void parse_target(const std::string& target, Request& request) {
  auto q = target.find('?');
  if (q == std::string::npos) return;
  std::string_view query = std::string_view(target).substr(q + 1);
  while (!query.empty()) {
    if (query.starts_with("WCE=")) {
      request.event = decode_url_text(query.substr(4), true);
      return;
    }
    auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (pair.starts_with("WCI=")) request.item = decode_url_text(pair.substr(4), true);
  }
}

// cpp-httplib listens with a backlog of 5; a burst of browsers connecting at once would
// then see dropped connection attempts.
class ListeningServer : public httplib::Server {
 public:
  void widen_backlog() { ::listen(svr_sock_, 1024); }
};

}  // namespace

WebSettings WebSettings::from(const data::Settings& settings, const std::filesystem::path& config_folder) {
  WebSettings web;
  std::string listen = settings.get("Web", "Listen", "127.0.0.1:8080");
  auto colon = listen.rfind(':');
  if (colon != std::string::npos) {
    web.listen_host = listen.substr(0, colon);
    web.listen_port = to_int(listen.substr(colon + 1), 8080);
  } else {
    web.listen_host = listen;
  }
  std::filesystem::path folder = settings.get("Web", "AppFolder", ".");
  web.app_folder = folder.is_absolute() ? folder : config_folder / folder;
  web.threads = std::max(4, to_int(settings.get("Web", "Threads", "64"), 64));
  web.db_pool = std::max(1, to_int(settings.get("Web", "DbPool", "4"), 4));
  web.session_timeout_minutes = std::max(1, to_int(settings.get("Web", "SessionTimeout", "20"), 20));
  web.session_store = settings.get("Web", "SessionStore", "memory");
  std::string secure = settings.get("Web", "SecureCookies", "false");
  web.secure_cookies = secure == "true" || secure == "1" || secure == "yes";
  web.trusted_proxies = split_list(settings.get("Web", "TrustedProxies", ""));
  web.identity_header = settings.get("Web", "IdentityHeader", "");
  return web;
}

struct Server::Impl {
  WebSettings settings;
  data::Database* database;
  Services services;
  std::unique_ptr<SessionStore> sessions;
  ListeningServer http;

  void handle(const httplib::Request& req, httplib::Response& res, std::string_view body, bool start);
  std::string set_cookie(const std::string& id, bool expire) const;
};

std::string Server::Impl::set_cookie(const std::string& id, bool expire) const {
  std::string cookie = std::string(kSessionCookie) + "=" + id + "; Path=/; HttpOnly; SameSite=Lax";
  if (settings.secure_cookies) cookie += "; Secure";
  if (expire) cookie += "; Max-Age=0";
  return cookie;
}

void Server::Impl::handle(const httplib::Request& req, httplib::Response& res, std::string_view body,
                          bool start) {
  Request request;
  request.method = req.method;
  request.remote_address = req.remote_addr;
  if (!start) parse_target(req.target, request);
  if (req.method == "POST") request.form = Form::parse(body);
  if (!settings.identity_header.empty() &&
      std::find(settings.trusted_proxies.begin(), settings.trusted_proxies.end(), req.remote_addr) !=
          settings.trusted_proxies.end()) {
    request.verified_identity = req.get_header_value(settings.identity_header);
  }

  std::string id = cookie_value(req, kSessionCookie);
  std::optional<SessionValues> stored;
  // A session store that cannot be read (a database store whose server is away) leaves
  // the request without a session; the guard then sends it to the Inactive page.
  if (!id.empty()) {
    try {
      stored = sessions->load(id);
    } catch (const std::exception& error) {
      std::cerr << "corvane: session store: " << error.what() << "\n";
    }
  }
  bool is_new = !stored;
  if (is_new) id = new_session_id();
  Session session(id, stored ? std::move(*stored) : SessionValues{});

  Response response;
  {
    Context context(request, session, response, services);
    // A request naming no item starts the application.
    if (start || request.item.empty()) WebClass_Start(context);
    else dispatch(context);
  }

  if (session.abandoned()) {
    try {
      if (!is_new) sessions->erase(id);
    } catch (const std::exception& error) {
      std::cerr << "corvane: session store: " << error.what() << "\n";
    }
    res.set_header("Set-Cookie", set_cookie("", true));
  } else {
    std::string live_id = id;
    if (session.renew_requested()) {
      if (!is_new) sessions->erase(id);
      live_id = new_session_id();
    }
    // A first request that stored nothing (the start page, an image of the logon page)
    // creates no session; the first value written does.
    bool keep = !is_new || !session.values().empty();
    if (keep) try {
      if (is_new || session.renew_requested() || session.changed()) sessions->save(live_id, session.values());
      else sessions->touch(live_id);
      if (live_id != cookie_value(req, kSessionCookie)) res.set_header("Set-Cookie", set_cookie(live_id, false));
    } catch (const std::exception& error) {
      std::cerr << "corvane: session store: " << error.what() << "\n";
    }
  }

  res.set_header("Cache-Control", "no-store");
  res.set_header("Expires", "0");
  if (response.redirected()) {
    res.status = 302;
    res.set_header("Location", *response.redirect_url());
    return;
  }
  res.set_content(utf8_to_cp1252(response.body()), "text/html; charset=windows-1252");
}

Server::Server(WebSettings settings, data::Database* database, std::optional<data::DbError> database_error)
    : impl_(std::make_unique<Impl>()) {
  impl_->settings = std::move(settings);
  impl_->database = database;
  impl_->services.database = database;
  impl_->services.database_error = std::move(database_error);
  impl_->services.app_folder = impl_->settings.app_folder;
  auto timeout = std::chrono::minutes(impl_->settings.session_timeout_minutes);
  if (impl_->settings.session_store == "database" && database != nullptr)
    impl_->sessions = std::make_unique<DatabaseSessionStore>(*database, timeout);
  else
    impl_->sessions = std::make_unique<MemorySessionStore>(timeout);

  auto& http = impl_->http;
  Impl* impl = impl_.get();
  int threads = impl_->settings.threads;
  http.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
  // Without TCP_NODELAY every keep-alive response waits for the delayed acknowledgement.
  http.set_tcp_nodelay(true);
  // Idle keep-alive connections hold a thread each: bound how long and how often.
  http.set_keep_alive_max_count(100);
  http.set_keep_alive_timeout(5);
  http.set_read_timeout(10);
  http.set_payload_max_length(4 * 1024 * 1024);

  http.Get("/", [impl](const httplib::Request& req, httplib::Response& res) { impl->handle(req, res, {}, true); });
  http.Get("/corvane", [impl](const httplib::Request& req, httplib::Response& res) {
    impl->handle(req, res, {}, false);
  });
  // Posted forms are read through a content reader: the plain handler refuses
  // form bodies above 8 KB, and a settings page can post more than that.
  http.Post("/corvane", [impl](const httplib::Request& req, httplib::Response& res,
                                const httplib::ContentReader& reader) {
    std::string body;
    reader([&body](const char* data, std::size_t length) {
      body.append(data, length);
      return true;
    });
    impl->handle(req, res, body, false);
  });

  for (const char* ext : {"PNG", "png"}) http.set_file_extension_and_mimetype_mapping(ext, "image/png");
  for (const char* ext : {"GIF", "gif"}) http.set_file_extension_and_mimetype_mapping(ext, "image/gif");
  for (const char* ext : {"JS", "js"}) http.set_file_extension_and_mimetype_mapping(ext, "text/javascript");
  for (const char* ext : {"CSS", "css"}) http.set_file_extension_and_mimetype_mapping(ext, "text/css");
  http.set_mount_point("/Resources", (impl_->settings.app_folder / "Resources").string());
}

Server::~Server() = default;

int Server::bind() {
  auto& http = impl_->http;
  int port = impl_->settings.listen_port;
  if (port == 0) {
    port = http.bind_to_any_port(impl_->settings.listen_host);
    if (port < 0) return -1;
  } else if (!http.bind_to_port(impl_->settings.listen_host, port)) {
    return -1;
  }
  http.widen_backlog();
  return port;
}

void Server::run() { impl_->http.listen_after_bind(); }
void Server::stop() { impl_->http.stop(); }

}  // namespace corvane::host
