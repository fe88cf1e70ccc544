/*
 * Builds the shared fixture for report handler tests, run once per database backend. Each test
 * gets a fresh schema, four people in two organisations, two job servers and a session signed on
 * as kMe with a profile that passes every check. Handlers are called directly with a Request, the
 * fixture's Session, a fresh Response and Services that point at the test pool, so they read and
 * write the same database the assertions query. Tests add tasks with add_task, drive pages with
 * respond, event or submit, then inspect the returned body or the redirect() left in response_.
 */
#pragma once

// The report pages' fixture: a small database of either backend with a signed-on person,
// colleagues, job servers and helpers that run the handlers in-process.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data/ids.h"
#include "data/schema.h"
#include "host/context.h"
#include "reports/tasks.h"
#include "tests/data/test_db.h"

namespace corvane::reports::testing {

using data::Backend;
using data::testing::TestDatabase;
using host::URLFor;

inline const std::string kOrg = "{0A000000-0000-0000-0000-000000000001}";
inline const std::string kOtherOrg = "{0A000000-0000-0000-0000-000000000002}";
inline const std::string kMe = "{0B000000-0000-0000-0000-000000000001}";
inline const std::string kOther = "{0B000000-0000-0000-0000-000000000002}";
inline const std::string kColleague = "{0B000000-0000-0000-0000-000000000003}";
inline const std::string kQuiet = "{0B000000-0000-0000-0000-000000000004}";    // receives no notifications
inline const std::string kStranger = "{0B000000-0000-0000-0000-000000000005}";  // another organisation
inline const std::string kServerOslo = "{0C000000-0000-0000-0000-000000000001}";
inline const std::string kServerBergen = "{0C000000-0000-0000-0000-000000000002}";
inline const std::string kUnknownTask = "{0D000000-0000-0000-0000-0000000000FF}";

// Disk usage by Category, broken down by chargee and then by cost center.
inline constexpr std::string_view kClass = "15040614";
// Profile positions count from 1, so this flag is stored at index 1286 of the profile string.
inline constexpr std::size_t kDiskCategoryItem = 5 * 256 + 7;  // its profile flag position

// A profile in which every flag tests true for every mask, the grouping restriction clear.
inline std::string full_profile() {
  std::string profile(4096, '?');
  // Position 2560 is written at index 2559, the same 1-based rule the group flag follows.
  profile[2560 - 1] = '0';
  return profile;
}

// The full profile with the disk-by-category flag set to this code.
inline std::string profile_with_group_flag(char code) {
  std::string profile = full_profile();
  // Only this one position changes from full_profile, so a test sees the effect of this flag
  // alone.
  profile[kDiskCategoryItem - 1] = code;
  return profile;
}

inline bool contains(std::string_view page, std::string_view text) { return page.find(text) != std::string_view::npos; }

class ReportFixture : public ::testing::TestWithParam<Backend> {
 protected:
  // The schema must exist before any insert below. database_ is declared first, so it is built
  // before the other members and destroyed after services_, which points into its pool.
  ReportFixture() : database_(GetParam()) {
    data::init_schema(*database_.pool().lease());
    // Handlers reach the database only through services_, so this points them at the same pool the
    // helpers query.
    services_.database = &database_.pool();
    sign_on(kMe, "Ada Lovelace");
    add_person(kMe, kOrg, "Ada Lovelace", 1);
    add_person(kColleague, kOrg, "Charles Babbage", 1);
    add_person(kQuiet, kOrg, "Quiet Person", 0);
    add_person(kStranger, kOtherOrg, "Stranger", 1);
    db()->execute("INSERT INTO [Target Job Server] ([Target Job Server ID], [Common Name]) VALUES (?, ?), (?, ?)",
                  {kServerOslo, "JOBSRV-OSL01", kServerBergen, "JOBSRV-BGO01"});
  }

  void sign_on(const std::string& person, const std::string& name) {
    // Starting from an empty Session drops keys left by an earlier sign-on; the organisation is
    // kOrg whatever person is given.
    session_ = host::Session();
    session_.set("PersonID", person);
    session_.set("OrganisationID", kOrg);
    session_.set("CommonName", name);
    session_.set("ProfileConfiguration", full_profile());
  }

  data::Database::Lease db() { return database_.pool().lease(); }

  void add_person(const std::string& id, const std::string& org, const std::string& name, int notified) {
    db()->execute(
        "INSERT INTO [Person] ([Person ID], [Organisation ID], [Common Name], "
        "[Receive Task Completion Status Notification]) VALUES (?, ?, ?, ?)",
        {id, org, name, std::int64_t{notified}});
  }

  // Every task belongs to kOrg, starts enabled and gets a fresh id; the class text must parse, as
  // the parse result is dereferenced without a check.
  std::string add_task(const std::string& person, const std::string& name, std::string_view id = kClass) {
    const std::string task_id = data::fnNewId();
    db()->execute(
        "INSERT INTO [Task] ([Task ID], [Object Class ID], [Person ID], [Organisation ID], [Common Name], "
        "[Description], [Disable]) VALUES (?, ?, ?, ?, ?, ?, 0)",
        {task_id, parse_class_id(id)->number(), person, kOrg, name, "about " + name});
    return task_id;
  }

  std::optional<data::Record> task_row(const std::string& task_id) {
    return db()->query_one("SELECT * FROM [Task] WHERE [Task ID] = ?", {task_id});
  }

  std::int64_t task_count() { return db()->query_one("SELECT COUNT(*) AS [n] FROM [Task]")->integer("n"); }

  // Builds the event name the handlers take, class then task: with the default class,
  // 15040614+<task id>.
  static std::string event_of(const std::string& task_id, std::string_view id = kClass) {
    return std::string(id) + "+" + task_id;
  }

  // Runs a handler and returns the page (or leaves the redirect in response_).
  std::string respond(void (*handler)(host::Context&)) {
    // A fresh Response per call keeps a redirect or body from an earlier handler out of this
    // result.
    response_ = host::Response();
    host::Request request;
    host::Context ctx(request, session_, response_, services_);
    handler(ctx);
    return response_.body();
  }

  // Runs an event's handler, with a posted form when the event came with one.
  std::string event(void (*handler)(host::Context&, std::string_view), std::string_view name,
                    std::vector<std::pair<std::string, std::string>> fields = {}) {
    response_ = host::Response();
    host::Request request;
    // The posted fields become the request's form; with none given, the handler sees an empty
    // form.
    request.form = host::Form(std::move(fields));
    host::Context ctx(request, session_, response_, services_);
    handler(ctx, name);
    return response_.body();
  }

  void submit(void (*handler)(host::Context&), std::vector<std::pair<std::string, std::string>> fields) {
    response_ = host::Response();
    host::Request request;
    request.form = host::Form(std::move(fields));
    host::Context ctx(request, session_, response_, services_);
    handler(ctx);
  }

  // Gives (none) when the handler did not redirect, so tests can compare it with EXPECT_EQ.
  std::string redirect() const { return response_.redirect_url().value_or("(none)"); }
  // True only when the handler left neither a redirect nor a body.
  bool no_response() const { return !response_.redirected() && response_.body().empty(); }

  TestDatabase database_;
  host::Services services_;
  host::Session session_;
  host::Response response_;
};

}  // namespace corvane::reports::testing
