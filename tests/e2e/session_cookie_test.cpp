// The session cookie through the real server: its flags, a new identifier at every sign-on
// whatever identifier the browser came with, and an identifier that is dead after log-off.
#include <gtest/gtest.h>
#include <httplib.h>

#include <string>

#include "data/ids.h"
#include "data/password.h"
#include "host/dispatch.h"
#include "tests/support/test_server.h"

namespace corvane::testing {
namespace {

inline constexpr std::string_view kCookieName = "CorvaneSession=";

// A folder with one person who can sign on, served with SecureCookies as given.
class CookieSite {
 public:
  explicit CookieSite(bool secure) {
    folder_.set("Web", "SecureCookies", secure ? "true" : "false");
    add_person(folder_, "ada@example.org", "Secret");
    server_ = std::make_unique<TestServer>(folder_);
  }

  // Signs on, sending the cookie when one is given; returns the Set-Cookie header.
  std::string sign_on(const std::string& sent_id = {}) {
    httplib::Client client("127.0.0.1", server_->port());
    httplib::Headers headers;
    if (!sent_id.empty()) headers.emplace("Cookie", std::string(kCookieName) + sent_id);
    auto answer = client.Post("/corvane?WCI=Logon&WCE=OnSubmit", headers, "LoginName=ada%40example.org&Password=secret",
                              "application/x-www-form-urlencoded");
    EXPECT_TRUE(answer);
    if (!answer) return {};
    EXPECT_EQ(answer->get_header_value("Location"), "corvane?WCI=Home");
    return answer->get_header_value("Set-Cookie");
  }

  // Where a page with this session identifier goes: "" when it is shown, else the redirect.
  std::string home_with(const std::string& id, const std::string& item = "Home") {
    httplib::Client client("127.0.0.1", server_->port());
    auto answer = client.Get("/" + host::URLFor(item), {{"Cookie", std::string(kCookieName) + id}});
    EXPECT_TRUE(answer);
    if (!answer) return "no answer";
    if (answer->status == 200) return "";
    return answer->get_header_value("Location");
  }

 private:
  AppFolder folder_;
  std::unique_ptr<TestServer> server_;
};

std::string id_of(const std::string& set_cookie) {
  if (!set_cookie.starts_with(kCookieName)) return {};
  return set_cookie.substr(kCookieName.size(), set_cookie.find(';') - kCookieName.size());
}

TEST(SessionCookie, CarriesItsFlagsAndSecureOnlyWhenConfigured) {
  const struct {
    bool secure;
    std::string_view attributes;
  } cases[] = {
      {false, "; Path=/; HttpOnly; SameSite=Lax"},
      {true, "; Path=/; HttpOnly; SameSite=Lax; Secure"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.secure ? "SecureCookies = true" : "SecureCookies = false");
    CookieSite site(c.secure);
    const std::string cookie = site.sign_on();
    ASSERT_TRUE(cookie.starts_with(kCookieName)) << cookie;
    EXPECT_EQ(cookie.substr(cookie.find(';')), c.attributes);
  }
}

TEST(SessionCookie, SignOnGivesANewIdentifierAndLogoffEndsIt) {
  CookieSite site(false);
  const std::string inactive = host::URLFor("Inactive");

  // An identifier the browser made up (or was handed by someone else) is never adopted.
  const std::string planted(32, 'a');
  const std::string first = id_of(site.sign_on(planted));
  ASSERT_EQ(first.size(), 32u);
  EXPECT_NE(first, planted);
  EXPECT_EQ(site.home_with(planted), inactive);
  EXPECT_EQ(site.home_with(first), "");

  // Signing on again over a live session moves it to a new identifier and ends the old one,
  // so that whoever knew the identifier before the sign-on holds nothing.
  const std::string second = id_of(site.sign_on(first));
  ASSERT_EQ(second.size(), 32u);
  EXPECT_NE(second, first);
  EXPECT_EQ(site.home_with(first), inactive);
  EXPECT_EQ(site.home_with(second), "");

  // After log-off the identifier signs no one on, for any page.
  site.home_with(second, "Logoff");
  for (const char* item : {"Home", "Report", "Archive", "Logoff"}) EXPECT_EQ(site.home_with(second, item), inactive) << item;
}

}  // namespace
}  // namespace corvane::testing
