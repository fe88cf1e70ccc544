#include "signon/logon.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>

#include "data/codes.h"
#include "data/ids.h"
#include "data/password.h"
#include "data/text.h"
#include "frame/page_frame.h"
#include "frame/version.h"
#include "host/dispatch.h"
#include "signon/accounts.h"

namespace corvane::signon {
namespace {

using frame::Html;
using frame::Writer;
using host::URLFor;

inline constexpr std::size_t kHoursOfWeek = 168;
inline constexpr int kPasswordMaxAgeDays = 60;

inline constexpr std::string_view kNoProfileMessage = "This User Account does not have a linked 'User Profile'.";
inline constexpr std::string_view kAmbiguousMessage =
    "Brix Talvik found more than one User Account to associate with your Windows Authentication information.  "
    "This is not allowed.";

using data::trim;

enum class Authentication { talvik, windows };

// The posted authentication option. The radio buttons are disabled unless a verified Windows
// identity is present, and a disabled button is not posted: no value means a Talvik account.
// The choice is made once here, so the lookup and the password test always agree on it.
Authentication authentication_of(std::string_view posted) {
  std::string_view text = trim(posted);
  if (text.empty()) return Authentication::talvik;
  char* end = nullptr;
  std::string digits(text);
  double value = std::strtod(digits.c_str(), &end);
  if (end != digits.c_str() + digits.size())
    throw host::Failure(data::kTypeMismatch, "Corvane", "Type mismatch: the authentication option '" + digits +
                                                      "' is not a number");
  return value == 1 ? Authentication::windows : Authentication::talvik;
}

// The leased connection; a failure to get one is reported as the connection step.
data::Db& active_connection(host::Context& ctx) {
  try {
    return ctx.db();
  } catch (const data::DbError& error) {
    throw host::Failure::from(error, "<BR><BR>Active Connection");
  }
}

void write_script(Writer& w) {
  // The server fills the hidden Windows fields only from an identity that a trusted front
  // end verified; the radio buttons are offered only then.
  frame::script_begin(w);
  w.line(1, "function subGetUserNameAndDomain() {");
  w.line(2, "var objForm = document.forms[\"InputForm\"];");
  w.line(2, "var varUserName = objForm.elements[\"WinUserName\"].value;");
  w.line(2, "var varUserDomain = objForm.elements[\"WinUserDomain\"].value;");
  w.line(2, "if (varUserName != \"\" && varUserDomain != \"\") {");
  w.line(3, "document.getElementById(\"optA\").disabled = false;");
  w.line(3, "document.getElementById(\"optB\").disabled = false;");
  w.line(2, "}");
  w.line(2, "document.getElementById(\"optA\").onclick = optA_onclick;");
  w.line(2, "document.getElementById(\"optB\").onclick = optB_onclick;");
  w.line(1, "}");
  w.line(1, "function optA_onclick() {");
  w.line(2, "var objForm = document.forms[\"InputForm\"];");
  w.line(2, "objForm.elements[\"LoginName\"].disabled = false;");
  w.line(2, "objForm.elements[\"Password\"].disabled = false;");
  w.line(1, "}");
  w.line(1, "function optB_onclick() {");
  w.line(2, "var objForm = document.forms[\"InputForm\"];");
  w.line(2, "objForm.elements[\"LoginName\"].disabled = true;");
  w.line(2, "objForm.elements[\"Password\"].disabled = true;");
  w.line(1, "}");
  frame::script_end(w);
}

// Ends the logon on the error page with a fixed message.
void refuse(host::Context& ctx, std::string_view message) { ctx.redirect(URLFor("SysError", message)); }

// The locked page, with the time the account was locked.
void show_locked(host::Context& ctx, const data::Record& person) {
  std::optional<data::DateTime> locked_at = person.date("Lockout Time");
  ctx.redirect(URLFor("LogonAccountLocked", locked_at ? locked_at->format("dd mmmm yyyy @ hh:nn:ss AMPM") : ""));
}

void set_text(host::Session& session, std::string_view key, const data::Record& person, std::string_view column) {
  // A value of a previous sign-on in the same session must not stay behind, so a Null
  // column clears the value.
  session.set(key, person.text(column));
}

}  // namespace

std::string rotate_logon_hours(std::string_view hours, int bias_minutes) {
  std::string text(hours);
  if (text.size() != kHoursOfWeek) return text;
  std::size_t h = static_cast<std::size_t>(std::abs(bias_minutes) / 60) % kHoursOfWeek;
  if (h == 0) return text;
  if (bias_minutes > 0) std::rotate(text.begin(), text.end() - static_cast<std::ptrdiff_t>(h), text.end());
  else std::rotate(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(h), text.end());
  return text;
}

bool logon_hour_allowed(std::string_view hours, const data::DateTime& now) {
  if (hours.empty()) return true;
  bool digits = std::all_of(hours.begin(), hours.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (hours.size() != kHoursOfWeek || !digits)
    throw host::Failure(data::kTypeMismatch, "Corvane",
                        "Type mismatch: the Logon Hours of this User Account are not 168 digits: '" +
                            std::string(hours) + "'");
  std::size_t i = static_cast<std::size_t>((now.weekday() - 1) * 24 + now.hour());
  return hours[i] != '0';
}

void Logon_Respond(host::Context& ctx) {
  if (!ctx.session.empty("PersonID")) {
    ctx.redirect(URLFor("Home"));
    return;
  }
  std::optional<WindowsIdentity> identity = split_windows_identity(ctx.request.verified_identity);

  Writer w(ctx);
  frame::begin_page(w);
  write_script(w);
  frame::begin_body(w, "<BODY ONLOAD=\"subGetUserNameAndDomain()\">");
  frame::banner(w, "Log on");
  frame::navigation_bar(w, {{"Logon", "Logon", {}, frame::NavStyle::current}, {"About", "About"}});
  w.line(1, "<FORM NAME=\"InputForm\" METHOD=\"POST\" ACTION=\"", URLFor("Logon", "OnSubmit"), "\">");
  w.line(2, "<INPUT TYPE=\"HIDDEN\" NAME=\"WinUserName\" VALUE=\"", identity ? identity->name : "", "\">");
  w.line(2, "<INPUT TYPE=\"HIDDEN\" NAME=\"WinUserDomain\" VALUE=\"", identity ? identity->domain : "", "\">");
  w.line(2, "<INPUT TYPE=\"HIDDEN\" NAME=\"WinComputerName\" VALUE=\"\">");
  w.line(2, "<P ALIGN=\"RIGHT\">");
  w.line(3, "<INPUT TYPE=\"SUBMIT\" VALUE=\"Logon\" NAME=\"btnLogon\">");
  w.line(2, "</P>");
  frame::intro(w, "KEYS.PNG",
               Html("Welcome to the Brix Talvik Corvane website.  This is a Talvik System web interface enabling you "
                    "to access your resource usage information via the Internet or your Intranet."));
  w.line(2, "<P ALIGN=\"LEFT\"><FONT FACE=\"Arial\" SIZE=\"2\">");
  w.line(3, "Please visit the <A HREF=\"", Html(std::string(frame::kMakerWebSite)),
         "\" TARGET=\"_blank\">Quillmar</A> website for further information about this product.  For your security, "
         "access to this web site is restricted to users with valid logon accounts.  NOTE: For <I> Windows "
         "Authentication </I> to function correctly, add this site to 'Trusted sites' in 'Internet Options' and set "
         "'Initialize and script ActiveX controls not marked as safe' to 'Enable'.");
  w.line(2, "</FONT></P>");
  w.line(2, "<TABLE BORDER=0 WIDTH=100%>");
  w.line(3, "<THEAD>");
  w.line(4, "<TR>");
  w.line(5, "<TH WIDTH=20%></TH>");
  w.line(5, "<TH WIDTH=80%></TH>");
  w.line(4, "</TR>");
  w.line(3, "</THEAD>");
  w.line(3, "<TBODY>");
  w.line(4, "<TR>");
  w.line(5, "<TD></TD>");
  w.line(5, "<TD><FONT FACE=\"Arial\" SIZE=\"2\"><INPUT DISABLED ID=\"optA\" TYPE=\"RADIO\" NAME=\"optAuthentication\" "
            "VALUE=\"0\" CHECKED>Talvik&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;<INPUT DISABLED ID=\"optB\" TYPE=\"RADIO\" "
            "NAME=\"optAuthentication\" VALUE=\"1\">Windows Authentication</FONT></TD>");
  w.line(4, "</TR>");
  w.line(4, "<TR>");
  w.line(5, "<TD><FONT FACE=\"Arial\" SIZE=\"2\">Login Name:</FONT></TD>");
  w.line(5, "<TD><INPUT TYPE=\"text\" NAME=\"LoginName\" SIZE=\"64\" maxlength=\"128\"></TD>");
  w.line(4, "</TR>");
  w.line(4, "<TR>");
  w.line(5, "<TD><FONT FACE=\"Arial\" SIZE=\"2\">Password:</FONT></TD>");
  w.line(5, "<TD><INPUT TYPE=\"PASSWORD\" NAME=\"Password\" SIZE=\"64\" maxlength=\"255\"></TD>");
  w.line(4, "</TR>");
  w.line(3, "</TBODY>");
  w.line(2, "</TABLE>");
  w.line(1, "</FORM>");
  w.line(1, "</P>");
  frame::footer(w);
}

void Logon_OnSubmit(host::Context& ctx) {
  const host::Form& form = ctx.form();
  Authentication authentication = authentication_of(form("optAuthentication"));
  std::string login_name = form("LoginName");
  std::string password = form("Password");
  if (authentication == Authentication::talvik && trim(login_name).empty()) {
    ctx.redirect(URLFor("Logon"));
    return;
  }
  // Windows Authentication believes only the identity that the trusted front end verified,
  // never the fields the page posts.
  std::optional<WindowsIdentity> identity;
  if (authentication == Authentication::windows) {
    identity = split_windows_identity(ctx.request.verified_identity);
    if (!identity) {
      ctx.redirect(URLFor("Logon"));
      return;
    }
  }

  data::Db& db = active_connection(ctx);
  std::vector<data::Record> persons =
      identity ? persons_by_windows_identity(db, *identity) : persons_by_logon_name(db, login_name);
  if (persons.empty()) {
    ctx.redirect(URLFor("LogonUserNotFound", login_name));
    return;
  }
  if (persons.size() > 1) {
    refuse(ctx, kAmbiguousMessage);
    return;
  }
  data::Record& person = persons.front();
  if (person.is_null("Profile ID")) {
    refuse(ctx, kNoProfileMessage);
    return;
  }
  std::optional<std::string> configuration = profile_configuration(db, person.text("Profile ID"));

  // A locked account answers the same whatever password is posted, and the password is not
  // even tested: guessing cannot go on past the lock, nor learn when it hit. Nothing here
  // clears a lock-out; an administrator does.
  if (person.boolean("Locked Out")) {
    show_locked(ctx, person);
    return;
  }

  const data::DateTime now = data::DateTime::now();
  if (authentication == Authentication::talvik) {
    bool accepted = password_matches(person, password) || (password.empty() && !person.boolean("Pwd Required"));
    if (!accepted) {
      record_bad_password(db, person.text("Person ID"), now);
      ctx.redirect(URLFor("LogonPwdFailure"));
      return;
    }
  }

  // The logon is recorded before the hours and expiry tests, so a refused logon still counts.
  // A password still kept in clear text is replaced by its hash now that the person has
  // signed on; the hash is of the stored value, which the typed one matched.
  std::optional<std::string> hash;
  if (has_clear_text_password(person)) hash = data::hash_password(person.text("User Password"));
  bool recorded = false;
  try {
    recorded = record_logon(db, person.text("Person ID"), now, hash);
  } catch (const data::DbError& error) {
    throw host::Failure::from(error, "<BR><BR>Saving Session Info");
  }
  if (!recorded) {
    // Wrong passwords sent at the same moment locked the account first.
    std::optional<data::Record> locked = person_by_id(db, person.text("Person ID"));
    show_locked(ctx, locked ? *locked : person);
    return;
  }
  if (std::optional<data::DateTime> last = person.date("Last Logon")) ctx.session.set("LastLogon", *last);
  else ctx.session.set("LastLogon", std::string{});
  ctx.session.set("ThisLogon", now);

  std::string hours;
  try {
    hours = rotate_logon_hours(person.text("Logon Hours"), data::fnTimeZoneBias());
  } catch (const std::exception& error) {
    throw host::Failure(data::kTypeMismatch, "Corvane", error.what(), "<BR><BR>Time Zone Bias");
  }
  if (!logon_hour_allowed(hours, now)) {
    ctx.redirect(URLFor("LogonBadTime", hours));
    return;
  }

  if (std::optional<data::DateTime> expires = person.date("Account Expires"); expires && *expires < now) {
    ctx.redirect(URLFor("LogonAccountExpired"));
    return;
  }

  bool must_change = false;
  if (person.boolean("Pwd Required")) {
    must_change = person.boolean("Pwd Must Change at Next Logon");
    std::optional<data::DateTime> last_set = person.date("Pwd Last Set");
    if (!must_change && !person.boolean("Pwd Never Expires") && last_set &&
        last_set->add_days(kPasswordMaxAgeDays) < now)
      must_change = true;
  }
  ctx.session.set("PwdMustChange", must_change);

  set_text(ctx.session, "PersonID", person, "Person ID");
  set_text(ctx.session, "CommonName", person, "Common Name");
  set_text(ctx.session, "OrganisationID", person, "Organisation ID");
  set_text(ctx.session, "LocationID", person, "Location ID");
  set_text(ctx.session, "ProfileID", person, "Profile ID");
  set_text(ctx.session, "UserPrincipleName", person, "User Principle Name");
  ctx.session.set("ProfileConfiguration", configuration.value_or(std::string{}));
  ctx.session.set("UserIsAppAdmin", data::fnIsEmptyId(ctx.session.text("OrganisationID")));
  // A fresh session identifier, so that an identifier known before the logon is worth nothing.
  ctx.session.renew_id();

  ctx.redirect(URLFor(must_change ? "LogonPwdMustChange" : "Home"));
}

}  // namespace corvane::signon
