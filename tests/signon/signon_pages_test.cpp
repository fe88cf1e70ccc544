// The sign-on pages through real HTTP requests to the corvane binary, with fixture persons
// in the folder's database.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "data/datetime.h"
#include "data/ids.h"
#include "data/password.h"
#include "host/dispatch.h"
#include "host/session.h"
#include "signon/logon.h"
#include "tests/support/test_server.h"

namespace corvane::testing {
namespace {

using data::DateTime;
using host::URLFor;

// Fixed ids that go into the Profile and Person rows; the session checks in the first test compare
// against these same constants, so the rows and the expectations stay in step.
inline constexpr std::string_view kOrganisation = "{0A000000-0000-0000-0000-000000000001}";
inline constexpr std::string_view kLocation = "{0B000000-0000-0000-0000-000000000001}";
inline constexpr std::string_view kProfile = "{0C000000-0000-0000-0000-000000000001}";
inline constexpr std::string_view kConfiguration = "1101";

using Fields = std::vector<std::pair<std::string, std::string>>;

// What a browser without a verified Windows identity posts: the radio buttons are disabled,
// so optAuthentication is missing.
Fields logon_form(const std::string& name, const std::string& password) {
  // The three Win* fields are posted empty, as the logon page renders them when no identity was
  // verified; the tests that post this form expect the outcome of a name-and-password check.
  return {{"WinUserName", ""}, {"WinUserDomain", ""}, {"WinComputerName", ""},
          {"btnLogon", "Logon"}, {"LoginName", name}, {"Password", password}};
}

// Only the item of the redirect target is kept; tests that need the event read it from
// parse_location themselves.
std::string item_of(const Browser::Page& page) { return parse_location(page.location).item; }

// The target a browser asks for after a redirect: the client reads Location decoded, so the
// URL is made again from its item and event.
std::string follow(const Browser::Page& page) {
  Target target = parse_location(page.location);
  // An absent event is passed to URLFor as an empty string.
  return URLFor(target.item, target.event.value_or(""));
}

// Each test gets its own AppFolder, and the server is built from it on the first call to server()
// or browser(), so folder settings (such as IdentityHeader and TrustedProxies) must be set before
// that first call to reach the server.
class SignOn : public ::testing::Test {
 protected:
  // Sessions go to the database so that session_of can read the server's sessions directly through
  // a second store on the same database.
  SignOn() { folder.set("Web", "SessionStore", "database"); }

  TestServer& server() {
    // The server is built once per test; later calls return the same instance and port.
    if (!server_) {
      insert_profile();
      server_ = std::make_unique<TestServer>(folder);
    }
    return *server_;
  }
  Browser browser() { return Browser(server().port()); }

  void insert_profile() {
    // Every add_person call goes through here, so the guard makes sure the single Profile row with
    // kProfile is inserted once and not a second time with the same id.
    if (profile_done_) return;
    profile_done_ = true;
    auto db = folder.database().lease();
    db->execute("INSERT INTO [Profile] ([Profile ID], [Organisation ID], [Common Name], [Configuration]) "
                "VALUES (?, ?, ?, ?)",
                {std::string(kProfile), std::string(kOrganisation), std::string("Users"), std::string(kConfiguration)});
  }

  // A person of the organisation with a profile; the password is stored as given (a hash or
  // a clear-text value left by another program), last set yesterday.
  std::string add_person_storing(const std::string& logon_name, data::Value password, bool pwd_required = true) {
    insert_profile();
    // A fresh id per person; it is returned so the test can read or update that row later.
    std::string id = data::fnNewId();
    auto db = folder.database().lease();
    // Pwd Last Set is one day old, so the age-based forced change (61 days forces it in the case
    // table further down) does not fire and a plain logon goes Home.
    db->execute("INSERT INTO [Person] ([Person ID], [Organisation ID], [Location ID], [Profile ID], [Common Name], "
                "[User Principle Name], [User Password], [Pwd Required], [Pwd Last Set]) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                {id, std::string(kOrganisation), std::string(kLocation), std::string(kProfile),
                 "Person " + logon_name, logon_name, std::move(password), data::value_of(pwd_required),
                 DateTime::now().add_days(-1)});
    return id;
  }
  std::string add_person(const std::string& logon_name, const std::string& password, bool pwd_required = true) {
    // The stored value is always a hash here; clear-text storage is reached only by calling
    // add_person_storing directly.
    return add_person_storing(logon_name, data::hash_password(password), pwd_required);
  }

  // Column names are the test's own constants.
  void set(const std::string& id, const std::string& column, data::Value value) {
    auto db = folder.database().lease();
    // The value and id are bound as parameters; only the column name is pasted into the statement.
    db->execute("UPDATE [Person] SET [" + column + "] = ? WHERE [Person ID] = ?", {std::move(value), id});
  }

  data::Record person(const std::string& id) {
    auto db = folder.database().lease();
    // The result is dereferenced without a check, so the id must be one that add_person returned.
    return *db->query_one("SELECT * FROM [Person] WHERE [Person ID] = ?", {id});
  }

  std::optional<host::Session> session_of(const std::string& cookie) {
    // A separate store over the same database reads the rows the server wrote; load gives nothing
    // for an identifier whose session was removed or never existed, which the tests take as the
    // session having ended.
    host::DatabaseSessionStore store(folder.database(), std::chrono::minutes(20));
    auto values = store.load(cookie);
    if (!values) return std::nullopt;
    // The session is rebuilt under the same identifier with the loaded values.
    return host::Session(cookie, *values);
  }

  Browser::Page logon(Browser& b, const std::string& name, const std::string& password) {
    // The response is returned as posted, without following its redirect, so tests read the target
    // from its Location.
    return b.post(URLFor("Logon", "OnSubmit"), logon_form(name, password));
  }

  AppFolder folder;
  // Null until the first server() call.
  std::unique_ptr<TestServer> server_;
  bool profile_done_ = false;
};

TEST_F(SignOn, GoodLogonReachesHomeWithEverySessionValue) {
  // The person starts with a previous logon time, a count of 7 and two bad passwords, so the
  // checks below can see each value move: 7 becomes 8, 2 becomes 0, and the old time ends up in
  // the session as LastLogon.
  std::string id = add_person("alice@corp.example", "Secret1");
  set(id, "Last Logon", DateTime::from_parts(2024, 1, 2, 3, 4, 5));
  set(id, "Logon Count", std::int64_t{7});
  set(id, "Bad Password Count", std::int64_t{2});
  Browser b = browser();

  // Fetched without a session, so the logon form itself is rendered.
  auto form = b.get(URLFor("Logon"));
  EXPECT_EQ(form.status, 200);
  // The form follows the navigation bar's closing tag on the same line.
  EXPECT_NE(form.body.find("</FONT><FORM NAME=\"InputForm\" METHOD=\"POST\" ACTION=\"corvane?WCI=Logon&amp;WCE=OnSubmit\">\r\n"),
            std::string::npos);
  EXPECT_TRUE(has_line(form.body, "<TD><INPUT TYPE=\"PASSWORD\" NAME=\"Password\" SIZE=\"64\" maxlength=\"255\"></TD>"));

  // A session that existed before the logon must not carry over its identifier.
  std::string before = make_session(folder, {{"QuickViewDateRange", std::string("Today")}});
  // The browser carries a session made before the logon, so the checks that follow can see it
  // replaced.
  b.set_session_cookie(before);
  // The name is typed in a different case than stored, so the lookup ignores letter case; the
  // session still holds the stored spelling.
  auto page = logon(b, "ALICE@corp.example", "Secret1");
  ASSERT_EQ(page.status, 302);
  EXPECT_EQ(item_of(page), "Home");
  EXPECT_NE(b.session_cookie(), before);
  // The old identifier no longer loads at all, not just under a new cookie.
  EXPECT_FALSE(session_of(before).has_value());

  auto session = session_of(b.session_cookie());
  ASSERT_TRUE(session);
  EXPECT_EQ(session->text("PersonID"), id);
  EXPECT_EQ(session->text("CommonName"), "Person alice@corp.example");
  EXPECT_EQ(session->text("OrganisationID"), kOrganisation);
  EXPECT_EQ(session->text("LocationID"), kLocation);
  EXPECT_EQ(session->text("ProfileID"), kProfile);
  EXPECT_EQ(session->text("UserPrincipleName"), "alice@corp.example");
  EXPECT_EQ(session->text("ProfileConfiguration"), kConfiguration);
  EXPECT_FALSE(session->flag("UserIsAppAdmin"));
  EXPECT_FALSE(session->flag("PwdMustChange"));
  // LastLogon holds the time set before this logon, not the time of this one.
  EXPECT_EQ(session->date("LastLogon"), DateTime::from_parts(2024, 1, 2, 3, 4, 5));

  data::Record row = person(id);
  // 7 stored before plus this logon gives 8.
  EXPECT_EQ(row.integer("Logon Count"), 8);
  // A good password clears the two earlier failures.
  EXPECT_EQ(row.integer("Bad Password Count"), 0);
  ASSERT_TRUE(session->date("ThisLogon"));
  // The row's Last Logon is overwritten with this logon's time, which the next logon will read as
  // LastLogon.
  EXPECT_EQ(row.date("Last Logon"), session->date("ThisLogon"));

  // A 200 here shows the new session is accepted as signed on.
  EXPECT_EQ(b.get(URLFor("Home")).status, 200);
  // A signed-on user asking for the logon page goes Home.
  EXPECT_EQ(item_of(b.get(URLFor("Logon"))), "Home");
}

TEST_F(SignOn, PasswordsIgnoreLetterCaseAndEmptyPasswordsFollowPwdRequired) {
  struct Case {
    std::string name;
    data::Value stored;
    bool required;
    std::string typed;
    std::string outcome;
  };
  // One hash of "Secret1" is shared by every case that stores a hash.
  const data::Value hashed = data::hash_password("Secret1");
  // Reading the table: an empty typed password matches an empty stored string even when required,
  // but a null stored value refuses it when required; with the requirement off, a wrong non-empty
  // password is still refused.
  const Case cases[] = {
      {"case", hashed, true, "sECRET1", "Home"},
      {"wrong", hashed, true, "Secret2", "LogonPwdFailure"},
      {"empty-required", hashed, true, "", "LogonPwdFailure"},
      {"empty-optional", hashed, false, "", "Home"},
      {"wrong-optional", hashed, false, "nope", "LogonPwdFailure"},
      {"both-empty", std::string(""), true, "", "Home"},
      {"null-required", data::null, true, "", "LogonPwdFailure"},
      {"null-optional", data::null, false, "", "Home"},
  };
  // Each case's name is also its logon name, and all persons exist before the server starts in the
  // loop below.
  for (const Case& c : cases) add_person_storing(c.name, c.stored, c.required);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh browser per case, so no session from an earlier case carries over.
    Browser b = browser();
    EXPECT_EQ(item_of(logon(b, c.name, c.typed)), c.outcome);
  }
}

TEST_F(SignOn, LegacyClearTextPasswordIsReplacedByItsHash) {
  // The stored value is the clear text itself, not a hash.
  std::string id = add_person_storing("legacy", std::string("OldSecret"));
  Browser b = browser();
  EXPECT_EQ(item_of(logon(b, "legacy", "wrong")), "LogonPwdFailure");
  // A failed attempt leaves the clear-text value as it was.
  EXPECT_EQ(person(id).text("User Password"), "OldSecret");

  // The clear-text comparison ignores letter case too, and a successful logon replaces the value
  // with a hash.
  EXPECT_EQ(item_of(logon(b, "legacy", "oldSECRET")), "Home");
  std::string stored = person(id).text("User Password");
  EXPECT_TRUE(data::is_password_hash(stored));
  EXPECT_TRUE(data::verify_password(stored, "OldSecret"));

  Browser again = browser();
  // A new browser with another casing shows the stored hash now verifies on its own.
  EXPECT_EQ(item_of(logon(again, "legacy", "OLDSECRET")), "Home");
}

TEST_F(SignOn, WrongPasswordsSentTogetherAllCountUntilTheLock) {
  std::string id = add_person("eve", "Right1");
  // The port is read before the threads start, so every thread talks to the one server built here.
  const int port = server().port();
  std::vector<std::thread> attackers;
  for (int i = 0; i < 8; ++i) {
    // Each thread has its own Browser and so its own session, all guessing at the same time.
    attackers.emplace_back([this, port] {
      Browser b(port);
      logon(b, "eve", "guess");
    });
  }
  for (std::thread& t : attackers) t.join();
  // Guesses that found the account locked are not counted, the others are: at least the
  // three that locked it.
  data::Record row = person(id);
  // The lock comes at three failures (see the lock test below), and guesses that arrive after it
  // are not counted, so the final count depends on timing and only a range is checked.
  EXPECT_GE(row.integer("Bad Password Count"), 3);
  EXPECT_LE(row.integer("Bad Password Count"), 8);
  EXPECT_TRUE(row.boolean("Locked Out"));
}

TEST_F(SignOn, RightPasswordsSentWithTheGuessThatLocksDoNotSignOnPastTheLock) {
  std::string id = add_person("ivy", "Right1");
  const int port = server().port();
  // The outcome depends on which request the server handles first, so the race is run four times.
  for (int round = 0; round < 4; ++round) {
    // Two failures already: the next wrong password locks the account, unless a right one
    // that comes first clears the count.
    set(id, "Bad Password Count", std::int64_t{2});
    set(id, "Locked Out", data::value_of(false));
    std::vector<Browser> browsers;
    // All eight browsers are built before any thread starts, so the vector does not reallocate
    // while threads hold references into it.
    for (int i = 0; i < 8; ++i) browsers.emplace_back(port);
    std::vector<std::thread> logons;
    for (int i = 0; i < 8; ++i) {
      // Browser 0 sends the one wrong password; the others send the right one in a different case.
      logons.emplace_back([this, &browsers, i] { logon(browsers[i], "ivy", i == 0 ? "guess" : "right1"); });
    }
    for (std::thread& t : logons) t.join();
    // A round that ended unlocked (a right password came first and cleared the count) has nothing
    // to check.
    if (!person(id).boolean("Locked Out")) continue;
    for (Browser& b : browsers) {
      auto session = session_of(b.session_cookie());
      // A browser with no stored session, or a session without PersonID, counts as not signed on.
      EXPECT_TRUE(!session || session->empty("PersonID")) << "signed on although the account ended locked";
    }
  }
}

TEST_F(SignOn, ThreeWrongPasswordsLockTheAccount) {
  // The count is set so the end of the test can show that refused logons on a locked account do
  // not add to it.
  std::string id = add_person("bob", "Right1");
  set(id, "Logon Count", std::int64_t{4});
  Browser b = browser();
  for (int attempt = 1; attempt <= 3; ++attempt) {
    EXPECT_EQ(item_of(logon(b, "bob", "wrong")), "LogonPwdFailure");
    data::Record row = person(id);
    EXPECT_EQ(row.integer("Bad Password Count"), attempt);
    // The lock comes on the third failure and not before.
    EXPECT_EQ(row.boolean("Locked Out"), attempt == 3);
  }
  data::Record locked = person(id);
  ASSERT_TRUE(locked.date("Lockout Time"));
  // Both times are equal, so the third failure writes one moment to both columns.
  EXPECT_EQ(locked.date("Lockout Time"), locked.date("Bad Password Time"));

  // The right password shows the locked page with the lock-out time.
  auto page = logon(b, "bob", "right1");
  // The right password, typed in another case, is still refused once the account is locked.
  ASSERT_EQ(item_of(page), "LogonAccountLocked");
  // The event carries the lock time formatted with this pattern, and the page then shows the same
  // text.
  std::string when = locked.date("Lockout Time")->format("dd mmmm yyyy @ hh:nn:ss AMPM");
  EXPECT_EQ(parse_location(page.location).event, when);
  // follow rebuilds the target from the decoded item and event, as a browser would.
  auto shown = b.get(follow(page));
  EXPECT_NE(shown.body.find("</FONT><P><IMG SRC=\"Resources/IMGS/MSG WARNING.PNG\" ALIGN=\"LEFT\"><B><I>Your Login "
                                   "Account was Locked Out on " + when +
                                       ".  Please contact your System Administrator.</I></B></P>\r\n"),
            std::string::npos);

  // A wrong password on a locked account gets the same answer, without being tested or
  // counted: the row is as the lock left it.
  auto wrong = logon(b, "bob", "wrong");
  // The same answer and event as for the right password, so the reply does not show whether the
  // password was right.
  ASSERT_EQ(item_of(wrong), "LogonAccountLocked");
  EXPECT_EQ(parse_location(wrong.location).event, when);
  data::Record after = person(id);
  EXPECT_EQ(after.integer("Bad Password Count"), 3);
  EXPECT_TRUE(after.boolean("Locked Out"));
  EXPECT_EQ(after.date("Lockout Time"), locked.date("Lockout Time"));
  EXPECT_EQ(after.date("Bad Password Time"), locked.date("Bad Password Time"));
  // Still 4: neither refused logon counted as a logon.
  EXPECT_EQ(after.integer("Logon Count"), 4);
  // A missing session is treated as an empty one.
  EXPECT_TRUE(session_of(b.session_cookie()).value_or(host::Session{}).empty("PersonID"));
}

TEST_F(SignOn, RefusedLogonsShowTheirPagesWithEscapedText) {
  Browser b = browser();
  // A name of blanks alone goes back to the logon form, not to the not-found page.
  EXPECT_EQ(item_of(logon(b, "   ", "x")), "Logon");
  auto missing = logon(b, "<b>Bob</b> & co", "x");
  ASSERT_EQ(item_of(missing), "LogonUserNotFound");
  // The event holds the typed name unescaped; escaping happens when the page is rendered.
  EXPECT_EQ(parse_location(missing.location).event, "<b>Bob</b> & co");

  std::string cookie = make_session(folder, {{"QuickViewDateRange", std::string("Today")}});
  // The browser carries a session so the checks that follow can see the not-found page end it.
  b.set_session_cookie(cookie);
  auto page = b.get(follow(missing));
  EXPECT_NE(page.body.find("</FONT><P><IMG SRC=\"Resources/IMGS/MSG ERROR.PNG\" ALIGN=\"MIDDLE\"><B><I>Login Account "
                                  "'&lt;b&gt;Bob&lt;/b&gt; &amp; co' does not exist or has been removed.  Please "
                                  "contact your System Administrator.</I></B></P>\r\n"),
            std::string::npos);
  // Max-Age=0 tells the browser to drop the cookie, and the next check shows the stored session is
  // gone too.
  EXPECT_NE(page.set_cookie.find("Max-Age=0"), std::string::npos);
  EXPECT_FALSE(session_of(cookie).has_value());

  auto empty = b.get(URLFor("LogonUserNotFound"));
  // Without an event the page quotes an empty name.
  EXPECT_NE(empty.body.find("<B><I>Login Account '' does not exist"), std::string::npos);

  // Any event text is escaped on the locked page, and no raw script tag appears anywhere in it.
  auto locked = b.get(URLFor("LogonAccountLocked", "<script>x</script>"));
  EXPECT_NE(locked.body.find("Locked Out on &lt;script&gt;x&lt;/script&gt;."), std::string::npos);
  EXPECT_EQ(locked.body.find("<script>"), std::string::npos);

  const std::pair<std::string, std::string> pages[] = {
      {"LogonAccountExpired", "Your Logon Account access period has expired."},
      {"LogonBadTime", "You do not have permission to Logon at this time."},
      {"LogonPwdFailure", "You have entered an Invalid Password for this Account."},
  };
  // These pages take no event and show a fixed message.
  for (const auto& [item, message] : pages) {
    auto shown = b.get(URLFor(item));
    EXPECT_NE(shown.body.find("<B><I>" + message), std::string::npos) << item;
  }

  // A posted option that is not a number ends on the error page.
  Fields odd = logon_form("bob", "x");
  // "abc" is added after the usual fields, so the form carries an option value that cannot be read
  // as a number.
  odd.push_back({"optAuthentication", "abc"});
  EXPECT_EQ(item_of(b.post(URLFor("Logon", "OnSubmit"), odd)), "SysError");
}

TEST_F(SignOn, LogonHoursRefuseTheCurrentHour) {
  // The server runs in this process's time zone; the stored text is UTC-based.
  const int bias = data::fnTimeZoneBias();
  // Worked example for the index below: weekday 3 at 14:00 gives (3 - 1) * 24 + 14 = 62, out of
  // 168 hours in a week.
  const DateTime now = DateTime::now();
  const std::size_t hour = static_cast<std::size_t>((now.weekday() - 1) * 24 + now.hour());
  auto stored_refusing = [&](std::initializer_list<std::size_t> local_hours) {
    // The local week starts all allowed; each listed hour is set to '0', and % 168 wraps an index
    // past the end, so hour 167 plus 1 becomes 0.
    std::string local(168, '1');
    for (std::size_t h : local_hours) local[h % 168] = '0';
    // Rotating by -bias turns the local-hour string into the stored form, which the server rotates
    // back using the same bias.
    return signon::rotate_logon_hours(local, -bias);
  };

  std::string refused = add_person("night", "Pw1");
  // The next hour too, in case the hour turns while the request is on its way.
  set(refused, "Logon Hours", stored_refusing({hour, hour + 1}));
  // This person is refused only half a week (84 hours) away, so the current hour is allowed.
  std::string allowed = add_person("day", "Pw1");
  set(allowed, "Logon Hours", stored_refusing({hour + 84}));
  // A stored value of three characters is not a week of hours, and logon ends on the error page.
  std::string damaged = add_person("damaged", "Pw1");
  set(damaged, "Logon Hours", std::string("101"));

  Browser b = browser();
  auto page = logon(b, "night", "Pw1");
  ASSERT_EQ(item_of(page), "LogonBadTime");
  // The event carries the stored hours rotated back by the bias, that is, in local hours.
  EXPECT_EQ(parse_location(page.location).event, signon::rotate_logon_hours(person(refused).text("Logon Hours"), bias));
  // The refused logon was still recorded.
  EXPECT_EQ(person(refused).integer("Logon Count"), 1);
  // The refusal leaves no signed-on session.
  EXPECT_TRUE(session_of(b.session_cookie()).value_or(host::Session{}).empty("PersonID"));

  Browser day = browser();
  EXPECT_EQ(item_of(logon(day, "day", "Pw1")), "Home");
  Browser broken = browser();
  EXPECT_EQ(item_of(logon(broken, "damaged", "Pw1")), "SysError");
}

TEST_F(SignOn, ExpiredAccountIsRefused) {
  std::string expired = add_person("expired", "Pw1");
  set(expired, "Account Expires", DateTime::now().add_days(-1));
  // An expiry one day ahead still lets the logon through.
  std::string current = add_person("current", "Pw1");
  set(current, "Account Expires", DateTime::now().add_days(1));
  Browser b = browser();
  EXPECT_EQ(item_of(logon(b, "expired", "Pw1")), "LogonAccountExpired");
  EXPECT_TRUE(session_of(b.session_cookie()).value_or(host::Session{}).empty("PersonID"));
  Browser c = browser();
  EXPECT_EQ(item_of(logon(c, "current", "Pw1")), "Home");
}

TEST_F(SignOn, OldOrFlaggedPasswordsLeadToTheForcedChange) {
  struct Case {
    std::string name;
    int age_days;
    bool required, never_expires, must_change;
    std::string outcome;
  };
  // Reading the table: the forced change comes between 59 and 61 days of age, "Pwd Never Expires"
  // or an optional password skips it, and the flag forces it even for a password set today.
  const Case cases[] = {
      {"old", 61, true, false, false, "LogonPwdMustChange"},
      {"young", 59, true, false, false, "Home"},
      {"never-expires", 61, true, true, false, "Home"},
      {"not-required", 61, false, false, false, "Home"},
      {"flagged", 0, true, false, true, "LogonPwdMustChange"},
  };
  // Each person's flags are written after add_person, replacing its defaults.
  for (const Case& c : cases) {
    std::string id = add_person(c.name, "Pw1", c.required);
    set(id, "Pwd Last Set", DateTime::now().add_days(-c.age_days));
    set(id, "Pwd Never Expires", data::value_of(c.never_expires));
    set(id, "Pwd Must Change at Next Logon", data::value_of(c.must_change));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Browser b = browser();
    EXPECT_EQ(item_of(logon(b, c.name, "Pw1")), c.outcome);
    auto session = session_of(b.session_cookie());
    // Even a logon sent to the forced change has a session.
    ASSERT_TRUE(session);
    // PwdMustChange is set in the session exactly when the logon redirects to the change.
    EXPECT_EQ(session->flag("PwdMustChange"), c.outcome == "LogonPwdMustChange");
  }
}

TEST_F(SignOn, ForcedChangeRefusesBadPasswordsAndStoresAHash) {
  std::string id = add_person("carol", "Secret1");
  set(id, "Pwd Must Change at Next Logon", data::value_of(true));
  // Taken before the change so Pwd Last Set can be checked not to be older.
  const DateTime start = DateTime::now();
  Browser b = browser();
  ASSERT_EQ(item_of(logon(b, "carol", "Secret1")), "LogonPwdMustChange");
  // Until the password is changed every other page leads back to the change.
  for (const std::string& target : {URLFor("Home"), URLFor("Password"), URLFor("DirectorySearch", "Contacts")})
    EXPECT_EQ(item_of(b.get(target)), "LogonPwdMustChange") << target;

  auto form = b.get(URLFor("LogonPwdMustChange"));
  EXPECT_TRUE(has_line(form.body, "<TD><INPUT TYPE=\"PASSWORD\" NAME=\"txtNewPassword\" SIZE=\"64\" maxlength=\"255\"></TD>"));
  EXPECT_TRUE(has_line(form.body, "<TD><INPUT TYPE=\"PASSWORD\" NAME=\"txtchkPassword\" SIZE=\"64\" maxlength=\"255\"></TD>"));

  const std::string submit = URLFor("LogonPwdMustChange", "OnSubmit");
  // Refused: a confirmation that differs, an empty new password, and the current password in
  // another case, which counts as the same.
  const Fields refused[] = {
      {{"txtNewPassword", "New1"}, {"txtchkPassword", "New2"}, {"btnApply", "Apply"}},
      {{"txtNewPassword", ""}, {"txtchkPassword", ""}, {"btnApply", "Apply"}},
      {{"txtNewPassword", "SECRET1"}, {"txtchkPassword", "secret1"}, {"btnApply", "Apply"}},
  };
  for (const Fields& fields : refused) EXPECT_EQ(item_of(b.post(submit, fields)), "LogonPwdMustChange");
  data::Record unchanged = person(id);
  EXPECT_TRUE(data::verify_password(unchanged.text("User Password"), "Secret1"));
  // None of the refused posts changed the hash or cleared the flag.
  EXPECT_TRUE(unchanged.boolean("Pwd Must Change at Next Logon"));

  const std::string before_change = b.session_cookie();
  // The confirmation differs only in letter case from the new password and is accepted.
  EXPECT_EQ(item_of(b.post(submit, {{"txtNewPassword", "Fresh2"}, {"txtchkPassword", "FRESH2"}, {"btnApply", "Apply"}})),
            "Home");
  // The change renews the session identifier; the old one is worth nothing.
  EXPECT_NE(b.session_cookie(), before_change);
  EXPECT_FALSE(session_of(before_change).has_value());
  data::Record changed = person(id);
  EXPECT_TRUE(data::is_password_hash(changed.text("User Password")));
  // The new hash verifies with another casing, since comparison ignores letter case.
  EXPECT_TRUE(data::verify_password(changed.text("User Password"), "fresh2"));
  EXPECT_FALSE(changed.boolean("Pwd Must Change at Next Logon"));
  // The change stamps Pwd Last Set with a time no older than the start of the test.
  EXPECT_GE(changed.date("Pwd Last Set"), start);
  EXPECT_EQ(b.get(URLFor("Home")).status, 200);

  // With no change pending, the forced-change form and its submit lead Home and change
  // nothing: the form asks for no current password.
  EXPECT_EQ(item_of(b.get(URLFor("LogonPwdMustChange"))), "Home");
  // "Stolen9" is posted with no change pending; the next check shows the stored hash still matches
  // "fresh2".
  EXPECT_EQ(item_of(b.post(submit, {{"txtNewPassword", "Stolen9"}, {"txtchkPassword", "Stolen9"}, {"btnApply", "Apply"}})),
            "Home");
  EXPECT_TRUE(data::verify_password(person(id).text("User Password"), "fresh2"));

  Browser next = browser();
  // A new browser signs on with the new password and is not sent to the change again.
  EXPECT_EQ(item_of(logon(next, "carol", "Fresh2")), "Home");
}

TEST_F(SignOn, CancelOnTheForcedChangeLogsOff) {
  std::string id = add_person("dave", "Secret1");
  set(id, "Pwd Must Change at Next Logon", data::value_of(true));
  Browser b = browser();
  ASSERT_EQ(item_of(logon(b, "dave", "Secret1")), "LogonPwdMustChange");
  std::string cookie = b.session_cookie();
  auto cancel = b.post(URLFor("LogonPwdMustChange", "OnSubmit"), {{"btnCancel", "Cancel"}});
  // Cancel only redirects to Logoff; the session ends when that page is fetched.
  EXPECT_EQ(item_of(cancel), "Logoff");
  EXPECT_EQ(b.get(URLFor("Logoff")).status, 200);
  // After Logoff is fetched the stored session is gone.
  EXPECT_FALSE(session_of(cookie).has_value());
  b.set_session_cookie(cookie);
  // Presenting the removed identifier again leads to Inactive, not Home.
  EXPECT_EQ(item_of(b.get(URLFor("Home"))), "Inactive");
  // Cancelling left the password as it was.
  EXPECT_TRUE(data::verify_password(person(id).text("User Password"), "Secret1"));
}

TEST_F(SignOn, VoluntaryPasswordChange) {
  std::string id = add_person("erin", "Secret1");
  Browser b = browser();
  ASSERT_EQ(item_of(logon(b, "erin", "Secret1")), "Home");

  auto form = b.get(URLFor("Password"));
  EXPECT_TRUE(has_line(form.body, "<TD><INPUT TYPE=\"PASSWORD\" NAME=\"txtOldPassword\" SIZE=\"64\" maxlength=\"255\"></TD>"));
  // The navigation line links to the Password page.
  EXPECT_TRUE(has_line(form.body, "<B><I><IMG SRC=\"Resources/IMGS/Next.PNG\" ALIGN=\"MIDDLE\"><A "
                                  "HREF=corvane?WCI=Password>Password</A></I></B>&nbsp;&nbsp;"));

  const std::string submit = URLFor("Password", "OnSubmit");
  const std::string stored = person(id).text("User Password");
  // Cancel with valid fields goes Home and stores nothing; the stored value read above is compared
  // after the refused posts.
  EXPECT_EQ(item_of(b.post(submit, {{"txtOldPassword", "Secret1"}, {"txtNewPassword", "A1"}, {"txtchkPassword", "A1"},
                                    {"btnCancel", "Cancel"}})),
            "Home");
  // Refused: a wrong current password, a confirmation that differs, and an empty new password;
  // each returns to the form.
  const Fields refused[] = {
      {{"txtOldPassword", "Wrong1"}, {"txtNewPassword", "A1"}, {"txtchkPassword", "A1"}, {"btnApply", "Apply"}},
      {{"txtOldPassword", "Secret1"}, {"txtNewPassword", "A1"}, {"txtchkPassword", "A2"}, {"btnApply", "Apply"}},
      {{"txtOldPassword", "Secret1"}, {"txtNewPassword", ""}, {"txtchkPassword", ""}, {"btnApply", "Apply"}},
  };
  for (const Fields& fields : refused) EXPECT_EQ(item_of(b.post(submit, fields)), "Password");
  EXPECT_EQ(person(id).text("User Password"), stored);
  // The wrong current password counted as a wrong logon password does.
  EXPECT_EQ(person(id).integer("Bad Password Count"), 1);

  // The cookie before the change, to show it is replaced.
  const std::string before_change = b.session_cookie();
  // The current password is accepted in another case, and the confirmation may differ in case from
  // the new one.
  EXPECT_EQ(item_of(b.post(submit, {{"txtOldPassword", "sECRET1"}, {"txtNewPassword", "Next3"},
                                    {"txtchkPassword", "NEXT3"}, {"btnApply", "Apply"}})),
            "Home");
  EXPECT_TRUE(data::verify_password(person(id).text("User Password"), "next3"));
  EXPECT_NE(b.session_cookie(), before_change);
  EXPECT_FALSE(session_of(before_change).has_value());

  // The same password again is refused only while a change is demanded.
  const Fields same = {{"txtOldPassword", "Next3"}, {"txtNewPassword", "next3"}, {"txtchkPassword", "next3"},
                       {"btnApply", "Apply"}};
  set(id, "Pwd Must Change at Next Logon", data::value_of(true));
  // With the flag set, reusing the current password as the new one is refused.
  EXPECT_EQ(item_of(b.post(submit, same)), "Password");
  set(id, "Pwd Must Change at Next Logon", data::value_of(false));
  // With the flag cleared, the same post goes through.
  EXPECT_EQ(item_of(b.post(submit, same)), "Home");
}

TEST_F(SignOn, LogoffShowsTheSessionLengthAndEndsTheSession) {
  Browser b = browser();
  const DateTime now = DateTime::now();
  std::string cookie = make_session(folder, {{"PersonID", std::string("{11111111-2222-3333-4444-555555555555}")},
                                             {"ThisLogon", now.add_seconds(-(3600 + 2 * 60 + 3))}});
  b.set_session_cookie(cookie);
  auto page = b.get(URLFor("Logoff"));
  ASSERT_EQ(page.status, 200);
  EXPECT_TRUE(has_line(page.body, "Logged off on " + now.format("dddd dd mmmm yyyy") + "."));
  // The last digit of the seconds is left open, so a few seconds passing during the request still
  // match.
  EXPECT_NE(page.body.find("The duration of your session was 01:02:0"), std::string::npos);
  // The logoff page carries a timer script running every 10000 ms.
  EXPECT_NE(page.body.find("window.setInterval(subIntervalEvent, 10000)"), std::string::npos);
  EXPECT_NE(page.set_cookie.find("Max-Age=0"), std::string::npos);
  // Fetching Logoff removed the stored session.
  EXPECT_FALSE(session_of(cookie).has_value());

  // Without a logon time the page cannot be made, but the session still ends.
  std::string broken = make_session(folder, {{"PersonID", std::string("{11111111-2222-3333-4444-555555555555}")}});
  b.set_session_cookie(broken);
  // Without ThisLogon the length cannot be worked out, so the page ends on the error page.
  EXPECT_EQ(item_of(b.get(URLFor("Logoff"))), "SysError");
  EXPECT_FALSE(session_of(broken).has_value());
}

TEST_F(SignOn, WindowsOptionIsRefusedWithoutAVerifiedIdentity) {
  // No IdentityHeader is configured in this test, so the header sent below must change nothing.
  add_person("jdoe@corp.example", "Pw1");
  Browser b = browser();
  auto form = b.get(URLFor("Logon"), {{"X-Remote-User", "CORP\\jdoe"}});
  // The header sent is not copied into the form; WinUserName stays empty.
  EXPECT_TRUE(has_line(form.body, "<INPUT TYPE=\"HIDDEN\" NAME=\"WinUserName\" VALUE=\"\">"));
  // The option is rendered disabled.
  EXPECT_NE(form.body.find("<INPUT DISABLED ID=\"optA\""), std::string::npos);
  // Whatever the form claims, option 1 without a verified identity goes back to the logon page.
  Fields claimed = {{"optAuthentication", "1"}, {"WinUserName", "CORP\\jdoe"}, {"WinUserDomain", "CORP"},
                    {"LoginName", ""}, {"Password", ""}};
  // Option 1 with the header still goes back to the logon form.
  EXPECT_EQ(item_of(b.post(URLFor("Logon", "OnSubmit"), claimed, {{"X-Remote-User", "CORP\\jdoe"}})), "Logon");
  // "01" reads as the number 1, so it takes the same branch.
  claimed[0].second = "01";
  EXPECT_EQ(item_of(b.post(URLFor("Logon", "OnSubmit"), claimed)), "Logon");
  // Neither post signed anyone on.
  EXPECT_TRUE(session_of(b.session_cookie()).value_or(host::Session{}).empty("PersonID"));
}

TEST_F(SignOn, HeaderFromAnUntrustedAddressIsIgnored) {
  folder.set("Web", "IdentityHeader", "X-Remote-User");
  // Only this address is listed, and the test's requests do not come from it, so the header is not
  // taken.
  folder.set("Web", "TrustedProxies", "10.9.8.7");
  add_person("jdoe@corp.example", "Pw1");
  Browser b = browser();
  auto form = b.get(URLFor("Logon"), {{"X-Remote-User", "CORP\\jdoe"}});
  EXPECT_TRUE(has_line(form.body, "<INPUT TYPE=\"HIDDEN\" NAME=\"WinUserName\" VALUE=\"\">"));
  // Option 1 without an accepted identity goes back to the logon form.
  EXPECT_EQ(item_of(b.post(URLFor("Logon", "OnSubmit"), {{"optAuthentication", "1"}}, {{"X-Remote-User", "CORP\\jdoe"}})),
            "Logon");
}

TEST_F(SignOn, VerifiedWindowsIdentitySignsOnWithoutPassword) {
  folder.set("Web", "IdentityHeader", "X-Remote-User");
  // The loopback address is trusted here, so the header sent by the test's browser is accepted.
  folder.set("Web", "TrustedProxies", "127.0.0.1");
  // The stored name is in mixed case, and the lookup matches it from lower case.
  std::string jdoe = add_person("JDoe@Corp.Example", "Pw1");
  // These extra persons test the lookup: jxdoe would match if '_' were a wildcard, the two sam
  // entries make one identity ambiguous, and boss is the name the forged fields below point to.
  add_person("jxdoe@corp.example", "Pw1");
  add_person("sam@corp.example", "Pw1");
  add_person("sam@corp.other", "Pw1");
  add_person("boss@corp.example", "Pw1");
  const std::string submit = URLFor("Logon", "OnSubmit");

  Browser b = browser();
  auto form = b.get(URLFor("Logon"), {{"X-Remote-User", "CORP\\jdoe"}});
  // The verified identity is split at the backslash into name and domain for the hidden fields.
  EXPECT_TRUE(has_line(form.body, "<INPUT TYPE=\"HIDDEN\" NAME=\"WinUserName\" VALUE=\"jdoe\">"));
  EXPECT_TRUE(has_line(form.body, "<INPUT TYPE=\"HIDDEN\" NAME=\"WinUserDomain\" VALUE=\"CORP\">"));
  // The posted fields name someone else; only the verified identity counts.
  auto page = b.post(submit, {{"optAuthentication", "1"}, {"WinUserName", "boss"}, {"WinUserDomain", "corp"}},
                     {{"X-Remote-User", "CORP\\jdoe"}});
  ASSERT_EQ(item_of(page), "Home");
  // The session belongs to jdoe, not to boss named in the posted fields.
  EXPECT_EQ(session_of(b.session_cookie())->text("PersonID"), jdoe);

  struct Case {
    std::string identity;
    std::string outcome;
  };
  // "jdoe@corp" is also accepted and finds jdoe; "jdo%" would match jdoe if '%' were a wildcard,
  // so it finds nobody.
  const Case cases[] = {
      {"jdoe@corp", "Home"},
      {"CORP\\j_oe", "LogonUserNotFound"},  // '_' is matched literally, not as any letter
      {"CORP\\jdo%", "LogonUserNotFound"},
      {"CORP\\sam", "SysError"},  // two accounts match
      {"jdoe", "Logon"},          // no domain: not an identity to look up
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.identity);
    // A fresh browser per case, so no earlier session interferes.
    Browser other = browser();
    EXPECT_EQ(item_of(other.post(submit, {{"optAuthentication", "1"}}, {{"X-Remote-User", c.identity}})), c.outcome);
  }
  // The Talvik option still asks for the password.
  Browser talvik = browser();
  Fields fields = logon_form("boss@corp.example", "");
  fields.push_back({"optAuthentication", "0"});
  // With option 0 and an empty password, the password check refuses even though the header names a
  // verified identity.
  EXPECT_EQ(item_of(talvik.post(submit, fields, {{"X-Remote-User", "CORP\\jdoe"}})), "LogonPwdFailure");
}

}  // namespace
}  // namespace corvane::testing
