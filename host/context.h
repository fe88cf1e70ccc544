#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/database.h"
#include "host/byte_sink.h"
#include "host/database_source.h"
#include "host/session.h"

namespace corvane::host {

// The posted form fields in posted order; names match without regard to letter case.
class Form {
 public:
  Form() = default;
  explicit Form(std::vector<std::pair<std::string, std::string>> fields) : fields_(std::move(fields)) {}
  // Parses an application/x-www-form-urlencoded body sent in Windows-1252.
  static Form parse(std::string_view body);

  // The value of the first field of that name; empty when it was not posted.
  std::string operator()(std::string_view name) const;
  bool has(std::string_view name) const;
  std::size_t count() const { return fields_.size(); }
  const std::string& key(std::size_t i) const { return fields_[i].first; }
  const std::string& value(std::size_t i) const { return fields_[i].second; }

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

struct Request {
  std::string method;
  std::string item;
  std::optional<std::string> event;
  Form form;
  std::string remote_address;
  // The Windows identity that a trusted front end verified ("DOMAIN\\user" or "user@domain"),
  // empty when there is none.
  std::string verified_identity;
};

// Reads the web item (WCI) and the event (WCE) of a page request from its raw target,
// "/corvane?WCI=Item&WCE=Event": both percent-decoded with '+' as a blank, as UTF-8 when they
// are valid UTF-8 and as Windows-1252 otherwise. A target without them leaves the request as
// it was.
void parse_target(std::string_view target, Request& request);

// A file for the browser to save rather than a page: sent as it is (not converted). `write`
// runs after the handler has returned, on a thread that writes downloads, into memory or a
// temporary file, so that a download of any size is never held whole; what it needs (the
// query) it must own, and a database connection it leases when it runs. It is done before
// the first byte is sent.
struct Download {
  std::string content_type;  // for example "text/csv; charset=utf-8"
  std::string file_name;     // the name the browser offers for saving
  std::function<void(ByteSink& out)> write;
};

// The response a handler makes: a buffered page, a redirect, or a download.
class Response {
 public:
  // Appends text to the page (UTF-8; converted to Windows-1252 when sent).
  void write(std::string_view text) { body_ += text; }
  // The page itself, for a writer that appends its pieces straight into it.
  std::string& page() { return body_; }
  // Room for a page of about that many bytes, so that writing it does not grow the buffer
  // again and again; a larger page still grows it.
  void reserve(std::size_t bytes) { body_.reserve(bytes); }
  // Sends the browser to the URL; the page written so far is discarded.
  void redirect(std::string url) {
    redirect_ = std::move(url);
    body_.clear();
  }
  void clear() { body_.clear(); }

  // Sends a file instead of a page; the page written so far is discarded.
  void download(Download download) {
    download_ = std::move(download);
    body_.clear();
  }

  const std::string& body() const { return body_; }
  const std::optional<std::string>& redirect_url() const { return redirect_; }
  bool redirected() const { return redirect_.has_value(); }
  const std::optional<Download>& download() const { return download_; }

 private:
  std::string body_;
  std::optional<std::string> redirect_;
  std::optional<Download> download_;
};

// The application-wide services a handler may use.
struct Services {
  // A database that is open for the life of the services (page tests and benchmarks)...
  data::Database* database = nullptr;
  // ...or the server's, which may open only after the start; while it is not open every
  // page that needs it shows why.
  const DatabaseSource* source = nullptr;
  std::filesystem::path app_folder = ".";
};

// What a handler receives: the request, the session, the response and the database.
class Context {
 public:
  Context(Request& request, Session& session, Response& response, const Services& services)
      : request(request), session(session), response(response), services(services) {}

  Request& request;
  Session& session;
  Response& response;
  const Services& services;

  const Form& form() const { return request.form; }
  // A database connection from the pool, leased on first use and returned when the
  // request ends.
  data::Db& db();
  // The pool itself, for what leases later than the request (a download's writer, which
  // leases when it runs). Throws as db() does when there is no database.
  data::Database& database();
  const std::filesystem::path& app_folder() const { return services.app_folder; }

  void redirect(std::string url) { response.redirect(std::move(url)); }

 private:
  std::optional<data::Database::Lease> lease_;
};

}  // namespace corvane::host
