#include "signon/password.h"

#include <optional>

#include "frame/page_frame.h"
#include "host/dispatch.h"
#include "data/text.h"
#include "signon/accounts.h"

namespace corvane::signon {
namespace {

using frame::Html;
using frame::Writer;
using host::URLFor;

void form_start(Writer& w, std::string_view item) {
  w.line(1, "<FORM METHOD=\"POST\" ACTION=\"", URLFor(item, "OnSubmit"), "\">");
  w.line(2, "<P ALIGN=\"RIGHT\">");
  w.line(3, "<INPUT TYPE=\"SUBMIT\" VALUE=\"Apply\" NAME=\"btnApply\">");
  w.line(3, "<INPUT TYPE=\"SUBMIT\" VALUE=\"Cancel\" NAME=\"btnCancel\">");
  w.line(2, "</P>");
}

void password_row(Writer& w, std::string_view label, std::string_view name) {
  w.line(4, "<TR>");
  w.line(5, "<TD><FONT FACE=\"Arial\" SIZE=\"2\">", label, ":</FONT></TD>");
  w.line(5, "<TD><INPUT TYPE=\"PASSWORD\" NAME=\"", name, "\" SIZE=\"64\" maxlength=\"255\"></TD>");
  w.line(4, "</TR>");
}

void table_start(Writer& w) {
  w.line(2, "<TABLE BORDER=0 WIDTH=100%>");
  w.line(3, "<THEAD>");
  w.line(4, "<TR>");
  w.line(5, "<TH WIDTH=20%></TH>");
  w.line(5, "<TH WIDTH=80%></TH>");
  w.line(4, "</TR>");
  w.line(3, "</THEAD>");
  w.line(3, "<TBODY>");
}

void table_and_form_end(Writer& w) {
  w.line(3, "</TBODY>");
  w.line(2, "</TABLE>");
  w.line(1, "</FORM>");
}

// The new password when the form's rules accept it. A refused change shows the form again
// without a message.
bool new_password_acceptable(const data::Record& person, std::string_view new_password, std::string_view verify) {
  if (!data::same_text(verify, new_password)) return false;
  if (new_password.empty() && person.boolean("Pwd Required")) return false;
  return true;
}

// The current password typed on the Password page. A person without any stored password
// (who signs on with an empty one) confirms it by leaving the box empty.
bool current_password_matches(const data::Record& person, std::string_view typed) {
  if (person.is_null("User Password")) return typed.empty();
  return password_matches(person, typed);
}

// The row of the signed-on person; a row that has gone sends the browser to the page for a
// removed account.
std::optional<data::Record> signed_on_person(host::Context& ctx, data::Db& db) {
  std::optional<data::Record> person = person_by_id(db, ctx.session.text("PersonID"));
  if (!person) ctx.redirect(URLFor("LogonUserNotFound", ctx.session.text("UserPrincipleName")));
  return person;
}

}  // namespace

// The forced change serves only a session whose change is pending: it asks for no current
// password, so it must not become a way around the Password page.
bool change_pending(host::Context& ctx) {
  if (ctx.session.flag("PwdMustChange")) return true;
  ctx.redirect(URLFor("Home"));
  return false;
}

void LogonPwdMustChange_Respond(host::Context& ctx) {
  if (!change_pending(ctx)) return;
  if (!person_by_id(ctx.db(), ctx.session.text("PersonID"))) return;
  Writer w(ctx);
  frame::page_head(w);
  frame::banner(w, "Change Password");
  frame::navigation_bar(w, {{"Logoff", "Logoff"}, {"About", "About"}});
  form_start(w, "LogonPwdMustChange");
  frame::intro(w, "EDITTEXT.PNG",
               Html("You are required to change the Password for this Account.  Enter a new password and repeat it "
                    "in the verification text box:"));
  w.line(2, "<BR>");
  table_start(w);
  password_row(w, "New", "txtNewPassword");
  password_row(w, "Verify", "txtchkPassword");
  table_and_form_end(w);
  frame::footer(w);
}

void LogonPwdMustChange_OnSubmit(host::Context& ctx) {
  const host::Form& form = ctx.form();
  std::string new_password = form("txtNewPassword");
  std::string verify = form("txtchkPassword");
  if (!form.has("btnApply")) {
    ctx.redirect(URLFor("Logoff"));
    return;
  }
  if (!change_pending(ctx)) return;
  data::Db& db = ctx.db();
  std::optional<data::Record> person = signed_on_person(ctx, db);
  if (!person) return;
  if (!new_password_acceptable(*person, new_password, verify) ||
      (person->boolean("Pwd Must Change at Next Logon") && password_matches(*person, new_password))) {
    ctx.redirect(URLFor("LogonPwdMustChange"));
    return;
  }
  set_new_password(*person, new_password, data::DateTime::now());
  save_person(db, *person);
  // The change is made: the rest of the system opens to the person, under a new session
  // identifier.
  ctx.session.set("PwdMustChange", false);
  ctx.session.renew_id();
  ctx.redirect(URLFor("Home"));
}

void Password_Respond(host::Context& ctx) {
  if (!person_by_id(ctx.db(), ctx.session.text("PersonID"))) return;
  Writer w(ctx);
  frame::page_head(w);
  frame::banner(w, "Change Password");
  frame::navigation_bar(w, {{"Logoff", "Logoff"},
                            {"Home", "Home"},
                            {"Password", "Password", {}, frame::NavStyle::current}});
  form_start(w, "Password");
  frame::intro(w, "PADLOCK.PNG",
               Html("Please enter your current password.  Enter a new password and repeat it in the verification "
                    "text box:"));
  w.line(2, "<BR>");
  table_start(w);
  // The current password is typed into a password box too, so that it is not shown.
  password_row(w, "Password", "txtOldPassword");
  password_row(w, "New", "txtNewPassword");
  password_row(w, "Verify", "txtchkPassword");
  table_and_form_end(w);
  frame::footer(w);
}

void Password_OnSubmit(host::Context& ctx) {
  const host::Form& form = ctx.form();
  std::string old_password = form("txtOldPassword");
  std::string new_password = form("txtNewPassword");
  std::string verify = form("txtchkPassword");
  if (!form.has("btnApply")) {
    ctx.redirect(URLFor("Home"));
    return;
  }
  data::Db& db = ctx.db();
  std::optional<data::Record> person = signed_on_person(ctx, db);
  if (!person) return;
  const data::DateTime now = data::DateTime::now();
  if (!current_password_matches(*person, old_password)) {
    // A wrong current password counts as a wrong logon password does.
    record_bad_password(db, person->text("Person ID"), now);
    ctx.redirect(URLFor("Password"));
    return;
  }
  if (!new_password_acceptable(*person, new_password, verify) ||
      (data::same_text(new_password, old_password) && person->boolean("Pwd Must Change at Next Logon"))) {
    ctx.redirect(URLFor("Password"));
    return;
  }
  set_new_password(*person, new_password, now);
  save_person(db, *person);
  ctx.session.renew_id();
  ctx.redirect(URLFor("Home"));
}

}  // namespace corvane::signon
