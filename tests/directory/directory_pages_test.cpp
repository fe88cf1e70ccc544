// The directory pages through real HTTP requests, against persons stored in the fixture.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "data/ids.h"
#include "host/dispatch.h"
#include "tests/support/test_server.h"

namespace corvane::testing {
namespace {

using host::URLFor;
using Fields = std::vector<std::pair<std::string, std::string>>;

// These are the object class ids that find_kind gives for Admins, Users and Contacts, so stored
// persons land in those kinds.
constexpr std::int64_t kAdmin = 12010000;
constexpr std::int64_t kUser = 12020000;
constexpr std::int64_t kContact = 12030000;
// The signed-on session carries kOwnOrganisation. Persons stored under kOtherOrganisation should
// show only where a kind spans organisations.
const std::string kOwnOrganisation = "{0A000000-0000-0000-0000-000000000001}";
const std::string kOtherOrganisation = "{0B000000-0000-0000-0000-000000000002}";

// The text that heads each person block, in page order.
std::vector<std::string> headings(const std::string& body) {
  // Each person block begins with this image tag. Whatever follows it on the same line is taken as
  // the heading, e.g. "Quill,<BR>Ann Q".
  static const std::string marker = "<IMG SRC=\"Resources/IMGS/PEOPLE.PNG\" ALIGN=\"LEFT\">";
  std::vector<std::string> found;
  for (const std::string& line : lines_of(body)) {
    auto at = line.find(marker);
    if (at != std::string::npos) found.push_back(line.substr(at + marker.size()));
  }
  return found;
}

// The test client hands back the Location decoded; a browser would send it as written.
Browser::Page follow(Browser& browser, const Browser::Page& redirect) {
  // Passing the parsed item and event back through URLFor encodes them again. A Location without
  // an event becomes an empty event.
  Target target = parse_location(redirect.location);
  return browser.get(URLFor(target.item, target.event.value_or("")));
}

// The trailing non-breaking spaces keep a search for a count of 1 from also matching inside a
// count of 10.
std::string count_line(std::size_t count) {
  return "Number of matching records: " + std::to_string(count) + "&nbsp;&nbsp;";
}

class DirectoryPages : public ::testing::Test {
 protected:
  // The session store is set to the database, so the session that signed_on writes with
  // make_session is one the server can read.
  DirectoryPages() { folder.set("Web", "SessionStore", "database"); }

  // Stores a person of a class in an organisation; values are column → text.
  void add_person(const std::string& organisation, std::int64_t object_class, const Fields& values) {
    // The key, organisation and class columns always come first, and each extra value adds a
    // bracketed column and a placeholder. Values travel as bound parameters, not in the SQL text,
    // and every call stores a fresh id from fnNewId.
    std::string columns = "[Person ID], [Organisation ID], [Object Class ID]";
    std::string marks = "?, ?, ?";
    std::vector<data::Value> params = {data::fnNewId(), organisation, object_class};
    for (const auto& [column, value] : values) {
      columns += ", [" + column + "]";
      marks += ", ?";
      params.emplace_back(value);
    }
    auto db = folder.database().lease();
    db->execute("INSERT INTO [Person] (" + columns + ") VALUES (" + marks + ")", params);
  }

  Browser signed_on() {
    // The cookie names a fixed person in kOwnOrganisation. Calling server() here starts the server
    // if no earlier call has.
    Browser browser(server().port());
    browser.set_session_cookie(make_session(
        folder,
        {{"PersonID", std::string("{11111111-2222-3333-4444-555555555555}")}, {"OrganisationID", kOwnOrganisation}}));
    return browser;
  }

  TestServer& server() {
    // The server is built on first use, so persons stored before signing on are already in the
    // database it opens. Later calls reuse the same instance.
    if (!server_) server_ = std::make_unique<TestServer>(folder);
    return *server_;
  }

  // Posts the search form of a kind with the given text boxes and match-mode lists.
  Browser::Page search(Browser& browser, const std::string& kind, const Fields& fields) {
    // The kind goes first, then the given boxes and modes in the given order. btnSearch goes last,
    // which marks the post as a search rather than the btnCancel path.
    Fields posted = {{"PersonTypeID", kind}};
    posted.insert(posted.end(), fields.begin(), fields.end());
    posted.emplace_back("btnSearch", "Search");
    return browser.post(URLFor("DirectorySearch", "OnSubmit"), posted);
  }

  // Members are destroyed in reverse order, so server_ goes before the folder it was built on.
  AppFolder folder;
  std::unique_ptr<TestServer> server_;
};

TEST_F(DirectoryPages, CriteriaApplyToTheirOwnColumnsWhateverThePostedOrder) {
  // Each decoy holds the wanted values in two swapped columns, so a criterion bound to the
  // wrong column selects a decoy or loses the wanted person.
  add_person(kOwnOrganisation, kUser,
             {{"Personal Title", "Dr"}, {"Given Name", "Ann"}, {"Initials", "Q"}, {"Surname", "Quill"}});
  add_person(kOwnOrganisation, kUser,
             {{"Personal Title", "Ann"}, {"Given Name", "Dr"}, {"Initials", "Q"}, {"Surname", "Quill"}});
  add_person(kOwnOrganisation, kUser,
             {{"Personal Title", "Dr"}, {"Given Name", "Ann"}, {"Initials", "Quill"}, {"Surname", "Q"}});
  add_person(kOwnOrganisation, kUser,
             {{"Personal Title", "Dr"},
              {"Given Name", "Ann"},
              {"Initials", "Q"},
              {"Surname", "Quince"},
              {"Company", "Quillmar"}});
  Browser browser = signed_on();

  // Posted in the order of the form: surname first, personal title last.
  auto page = search(browser, "Users",
                     {{"txtSurname", "Quil"},
                      {"SearchTypeSurname", "0"},
                      {"txtGivenName", "Ann"},
                      {"SearchTypeGivenName", "0"},
                      {"txtInitials", "Q"},
                      {"SearchTypeInitials", "0"},
                      {"txtPersonalTitle", "Dr"},
                      {"SearchTypePersonalTitle", "0"}});
  // Only the first person has Quil at the start of Surname, Ann in Given Name, Q in Initials and
  // Dr in Personal Title. Each decoy fails one of these, so the count is exactly 1.
  ASSERT_EQ(page.status, 200);
  EXPECT_EQ(headings(page.body), std::vector<std::string>{"Quill,<BR>Ann Q"});
  EXPECT_NE(page.body.find(count_line(1)), std::string::npos);

  // A criterion further down the form narrows further.
  page = search(browser, "Users",
                {{"txtCompany", "quill"},
                 {"SearchTypeCompany", "1"},
                 {"txtPersonalTitle", "Dr"},
                 {"SearchTypePersonalTitle", "0"}});
  // Only the fourth person's Company, Quillmar, contains "quill" when case is ignored. The persons
  // without a company drop out even though their title is Dr.
  EXPECT_EQ(headings(page.body), std::vector<std::string>{"Quince,<BR>Ann Q"});
}

TEST_F(DirectoryPages, MatchModesAnchorTheValueAndIgnoreLetterCase) {
  // The surnames put smith at the start, the end, both, and just before a trailing e. This lets
  // each mode pick a different subset.
  for (const char* surname : {"Smith", "Goldsmith", "Smithson", "Arrowsmithe"})
    add_person(kOwnOrganisation, kContact, {{"Surname", surname}, {"Given Name", "Pat"}});
  Browser browser = signed_on();

  struct Case {
    std::string mode;
    std::string value;
    std::vector<std::string> surnames;  // in result order
  };
  // Expected lists are alphabetical by surname. "SMITH" ending matches Goldsmith and Smith but not
  // Smithson or Arrowsmithe. The word "contains" is not a digit, so it reads as begins with.
  const Case cases[] = {
      {"0", "Smith", {"Smith", "Smithson"}},
      {"1", "smith", {"Arrowsmithe", "Goldsmith", "Smith", "Smithson"}},
      {"2", "SMITH", {"Goldsmith", "Smith"}},
      {"1", "mit", {"Arrowsmithe", "Goldsmith", "Smith", "Smithson"}},
      {"2", "smithe", {"Arrowsmithe"}},
      // Outside the three options: read as "begins with".
      {"3", "smith", {"Smith", "Smithson"}},
      {"-1", "smith", {"Smith", "Smithson"}},
      {"contains", "smith", {"Smith", "Smithson"}},
      {"", "smith", {"Smith", "Smithson"}},
  };
  for (const Case& c : cases) {
    auto page = search(browser, "Contacts", {{"txtSurname", c.value}, {"SearchTypeSurname", c.mode}});
    ASSERT_EQ(page.status, 200) << c.mode << " " << c.value;
    std::vector<std::string> expected;
    // A heading is the surname, a comma and <BR>, then the given name, a space and the initials.
    // The initials are empty here, so each heading ends in a space.
    for (const std::string& surname : c.surnames) expected.push_back(surname + ",<BR>Pat ");
    EXPECT_EQ(headings(page.body), expected) << c.mode << " " << c.value;
  }
}

// One Admin, User and Contact are stored in each organisation, and no Guest at all. Every surname
// starts with A, so the letter and the typed value select everyone of a kind.
TEST_F(DirectoryPages, AdministratorsSpanOrganisationsOtherKindsOnlyTheirOwn) {
  add_person(kOwnOrganisation, kAdmin, {{"Surname", "Alder"}});
  add_person(kOtherOrganisation, kAdmin, {{"Surname", "Ash"}});
  add_person(kOwnOrganisation, kUser, {{"Surname", "Aspen"}});
  add_person(kOtherOrganisation, kUser, {{"Surname", "Acacia"}});
  add_person(kOwnOrganisation, kContact, {{"Surname", "Apple"}});
  add_person(kOtherOrganisation, kContact, {{"Surname", "Almond"}});
  Browser browser = signed_on();

  struct Case {
    std::string kind;
    std::vector<std::string> surnames;
  };
  const Case cases[] = {
      {"Admins", {"Alder", "Ash"}},
      {"admins", {"Alder", "Ash"}},
      {"Users", {"Aspen"}},
      {"Contacts", {"Apple"}},
      {"Guests", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> expected;
    // None of these persons has a given name or initials, so only the separating space follows
    // <BR>.
    for (const std::string& surname : c.surnames) expected.push_back(surname + ",<BR> ");
    auto found = search(browser, c.kind, {{"txtSurname", "A"}, {"SearchTypeSurname", "0"}});
    EXPECT_EQ(headings(found.body), expected) << c.kind;
    EXPECT_NE(found.body.find(count_line(c.surnames.size())), std::string::npos) << c.kind;
    // The Directory event is the kind, a space and a letter. It answers with a redirect, and the
    // page it leads to must show the same headings as the typed search.
    auto listed = browser.get(URLFor("Directory", c.kind + " A"));
    ASSERT_EQ(listed.status, 302);
    listed = follow(browser, listed);
    EXPECT_EQ(headings(listed.body), expected) << c.kind;
  }

  // No SearchTypeSurname is posted, and "Zz" matches nobody. The Administrators message names the
  // organisation, while the Guests message says "this organisation".
  auto none = search(browser, "Admins", {{"txtSurname", "Zz"}});
  EXPECT_TRUE(has_line(none.body,
                       "<P><IMG SRC=\"Resources/IMGS/MSG INFORMATION.PNG\" ALIGN=\"LEFT\"><B><I>There are no "
                       "Administrators meeting your search criteria for Brix Talvik.</I></B></P>"))
      << none.body;
  none = search(browser, "Guests", {{"txtSurname", "Zz"}});
  EXPECT_TRUE(has_line(none.body,
                       "<P><IMG SRC=\"Resources/IMGS/MSG INFORMATION.PNG\" ALIGN=\"LEFT\"><B><I>There are no "
                       "Guests meeting your search criteria for this organisation.</I></B></P>"));
  // An empty result still prints the count line, with 0.
  EXPECT_NE(none.body.find(count_line(0)), std::string::npos);
}

// The first two persons have no surname, one missing and one empty, so they are headed by display
// name. Zed is listed under M through its display name "Mary Zed" but is headed by surname. Nash
// begins with N either way and stays out.
TEST_F(DirectoryPages, APersonWithoutSurnameIsHeadedAndListedByDisplayName) {
  add_person(kOwnOrganisation, kUser, {{"Display Name", "Meeting Room North"}, {"Company", "Brix"}});
  add_person(kOwnOrganisation, kUser, {{"Surname", ""}, {"Display Name", "Mailroom"}});
  add_person(kOwnOrganisation, kUser, {{"Surname", "Zed"}, {"Given Name", "Mary"}, {"Display Name", "Mary Zed"}});
  add_person(kOwnOrganisation, kUser, {{"Surname", "Mason"}, {"Given Name", "Lee"}, {"Initials", "K"}});
  add_person(kOwnOrganisation, kUser, {{"Surname", "Nash"}, {"Display Name", "Nash"}});
  Browser browser = signed_on();

  auto page = browser.get(URLFor("DirectoryResults", "Users M"));
  ASSERT_EQ(page.status, 200);
  auto found = headings(page.body);
  // The expectation sets no order among display-name and surname headings, so both sides are
  // sorted before comparing.
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"Mailroom", "Mason,<BR>Lee K", "Meeting Room North", "Zed,<BR>Mary "}));
  EXPECT_NE(page.body.find(count_line(4)), std::string::npos);

  // The letter matches without regard to case, as the typed values do.
  EXPECT_EQ(headings(browser.get(URLFor("DirectoryResults", "Users m")).body).size(), 4u);
}

// Only the rows whose values are stored appear, and shading alternates from an unshaded first row.
// Baker has three rows and Brown four, with Brown's first row unshaded again.
TEST_F(DirectoryPages, DetailRowsAreShadedInTurnForEachPerson) {
  add_person(kOwnOrganisation, kContact, {{"Surname", "Baker"}, {"Display Name", "B. Baker"}, {"Company", "Brix"}});
  add_person(kOwnOrganisation, kContact,
             {{"Surname", "Brown"}, {"Display Name", "C. Brown"}, {"Title", "Clerk"}, {"Employee Number", "42"}});
  Browser browser = signed_on();
  auto page = browser.get(URLFor("DirectoryResults", "Contacts B"));
  ASSERT_EQ(page.status, 200);

  // The row tags of the detail rows, in page order, with the label of each row.
  std::vector<std::string> rows;
  auto lines = lines_of(page.body);
  // A detail row is a line holding <TR whose second following line opens the label cell. Lines
  // lacking either are skipped, and i + 2 < size keeps the look-ahead inside the page.
  for (std::size_t i = 0; i + 2 < lines.size(); ++i) {
    auto label_at = lines[i + 2].find("<TD><FONT FACE=\"Arial\" SIZE=\"2\">");
    if (lines[i].find("<TR") == std::string::npos || label_at == std::string::npos) continue;
    std::string row = lines[i].substr(lines[i].find("<TR"));
    // 32 is the length of the label cell's opening tag. The label is cut at its first colon, e.g.
    // "Surname: ..." gives Surname.
    std::string label = lines[i + 2].substr(label_at + 32);
    rows.push_back(row + " " + label.substr(0, label.find(':')));
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"<TR> Display Name", "<TR BGCOLOR=\"FFFFF0\" > Surname", "<TR> Company",
                                            // The second person starts unshaded again; Job Title comes from [Title].
                                            "<TR> Display Name", "<TR BGCOLOR=\"FFFFF0\" > Surname", "<TR> Job Title",
                                            "<TR BGCOLOR=\"FFFFF0\" > Employee Number"}));
  // Brown's Title value, Clerk, appears in the value cell of the Job Title row.
  EXPECT_TRUE(has_line(page.body, "<TD><FONT FACE=\"Arial\" SIZE=\"2\">Clerk</FONT></TD>"));
}

// Each special name has a stored partner without the special character. If a typed %, _, [, quote
// or backslash were read as a wildcard or as SQL, the partner or every person would match too.
TEST_F(DirectoryPages, TypedWildcardsAndQuotesMatchLiterally) {
  for (const char* name : {"100% Pure", "100 Pure", "a_b", "axb", "[x]", "x", "O'Brien", "OBrien", "Say \"hi\"",
                           "Say hi", "C:\\dir", "C:dir"})
    add_person(kOwnOrganisation, kUser, {{"Common Name", name}, {"Display Name", name}});
  Browser browser = signed_on();

  struct Case {
    std::string value;
    std::vector<std::string> headings;  // as written, escaped
  };
  // Headings are the display names HTML-escaped, so ' appears as &#39; and " as &quot;. The
  // quote-and-OR value matches nobody because it is compared as plain text.
  const Case cases[] = {
      {"%", {"100% Pure"}},           {"_", {"a_b"}},      {"[x", {"[x]"}},     {"'", {"O&#39;Brien"}},
      {"\"", {"Say &quot;hi&quot;"}}, {"\\", {"C:\\dir"}}, {"' OR '1'='1", {}},
  };
  for (const Case& c : cases) {
    // Mode 1 is contains, so the typed character may sit anywhere in Common Name.
    auto page = search(browser, "Users", {{"txtCommonName", c.value}, {"SearchTypeCommonName", "1"}});
    ASSERT_EQ(page.status, 200) << c.value;
    EXPECT_EQ(headings(page.body), c.headings) << c.value;
  }
}

// The surname must come out escaped in the heading and the company in its detail cell. No raw
// <script> may appear anywhere in the body.
TEST_F(DirectoryPages, PersonValuesAreEscapedInThePage) {
  add_person(kOwnOrganisation, kUser, {{"Surname", "<b>Bold</b>"}, {"Company", "<script>alert(1)</script>"}});
  Browser browser = signed_on();
  auto page = search(browser, "Users", {{"txtSurname", "<b>"}});
  EXPECT_EQ(headings(page.body), std::vector<std::string>{"&lt;b&gt;Bold&lt;/b&gt;,<BR> "});
  EXPECT_TRUE(
      has_line(page.body, "<TD><FONT FACE=\"Arial\" SIZE=\"2\">&lt;script&gt;alert(1)&lt;/script&gt;</FONT></TD>"));
  EXPECT_EQ(page.body.find("<script>"), std::string::npos);
}

TEST_F(DirectoryPages, CancelGoesHomeAndAnEmptySearchShowsTheFormAgain) {
  add_person(kOwnOrganisation, kUser, {{"Surname", "Smith"}});
  Browser browser = signed_on();

  auto cancel = browser.post(URLFor("DirectorySearch", "OnSubmit"),
                             {{"PersonTypeID", "Users"}, {"txtSurname", "Smith"}, {"btnCancel", "Cancel"}});
  // Cancel redirects to Home even though a surname was typed.
  EXPECT_EQ(cancel.status, 302);
  EXPECT_EQ(parse_location(cancel.location).item, "Home");

  auto empty = search(browser, "Users", {{"txtSurname", ""}, {"SearchTypeSurname", "1"}});
  // An empty box leaves no criterion, so the post redirects back to the search form with the kind
  // as its event.
  EXPECT_EQ(empty.status, 302);
  auto target = parse_location(empty.location);
  EXPECT_EQ(target.item, "DirectorySearch");
  EXPECT_EQ(target.event, "Users");
}

// The form page needs a session but no stored persons, since it lists nobody.
TEST_F(DirectoryPages, SearchFormCarriesTheKindAndEveryField) {
  Browser browser = signed_on();
  auto page = browser.get(URLFor("DirectorySearch", "Users"));
  ASSERT_EQ(page.status, 200);
  const std::string& body = page.body;
  EXPECT_TRUE(has_line(body,
                       "<FORM NAME=\"InputForm\"  METHOD=\"POST\" "
                       "ACTION=\"corvane?WCI=DirectorySearch&amp;WCE=OnSubmit\">"));
  EXPECT_TRUE(has_line(body, "<INPUT TYPE=\"HIDDEN\" NAME=\"PersonTypeID\" VALUE=\"Users\">"));
  EXPECT_TRUE(has_line(body, "<TD><INPUT TYPE=\"TEXT\" NAME=\"txtDisplayName\" SIZE=\"64\" MAXLENGTH=\"128\"></TD>"));
  EXPECT_TRUE(has_line(body, "<TD><INPUT TYPE=\"TEXT\" NAME=\"txtInitials\" SIZE=\"10\" MAXLENGTH=\"64\"></TD>"));
  EXPECT_TRUE(has_line(body, "<TD><INPUT TYPE=\"TEXT\" NAME=\"txtJobTitle\" SIZE=\"64\" MAXLENGTH=\"64\"></TD>"));
  EXPECT_TRUE(has_line(body, "<TD><SELECT NAME=\"SearchTypeWWWHomePage\">"));
  EXPECT_TRUE(has_line(body, "<OPTION VALUE=\"2\">ends with</OPTION>"));
  std::size_t boxes = 0;
  for (auto at = body.find("<INPUT TYPE=\"TEXT\""); at != std::string::npos;
       at = body.find("<INPUT TYPE=\"TEXT\"", at + 1))
    ++boxes;
  // Scanning resumes one past each hit, so each text box is counted once. The form holds 21 in
  // all.
  EXPECT_EQ(boxes, 21u);
  // The form order: Surname right after Common Name.
  EXPECT_LT(body.find("NAME=\"txtCommonName\""), body.find("NAME=\"txtSurname\""));
  EXPECT_LT(body.find("NAME=\"txtSurname\""), body.find("NAME=\"txtGivenName\""));

  // Users is the current kind; the Directory entry opens letter A of it.
  EXPECT_NE(body.find("<B><I><IMG SRC=\"Resources/IMGS/Next.PNG\" ALIGN=\"MIDDLE\"><A "
                      "HREF=corvane?WCI=DirectorySearch&amp;WCE=Users>Users</A></I></B>&nbsp;&nbsp;"),
            std::string::npos);
  EXPECT_TRUE(has_line(body,
                       "<B><I><IMG SRC=\"Resources/IMGS/Next.PNG\" ALIGN=\"MIDDLE\"><A "
                       "HREF=corvane?WCI=Directory&amp;WCE=Users+A>Directory</A></I></B>&nbsp;&nbsp;"));
  EXPECT_TRUE(has_line(body, "<B><I><A HREF=corvane?WCI=DirectorySearch&amp;WCE=Users>Advanced Search</A></I></B>"));
  // The form page shows no result count and no bordered letter button.
  EXPECT_EQ(body.find("Number of matching records"), std::string::npos);
  EXPECT_EQ(body.find("BORDER=\"2\""), std::string::npos);
}

// Two contacts begin with M, plus a user under M whom the Contacts list must leave out.
TEST_F(DirectoryPages, LetterListMarksItsKindAndLetter) {
  add_person(kOwnOrganisation, kContact, {{"Surname", "Moss"}, {"Given Name", "Ada"}});
  add_person(kOwnOrganisation, kContact, {{"Surname", "Marsh"}, {"Given Name", "Bo"}});
  add_person(kOwnOrganisation, kUser, {{"Surname", "Mill"}});
  Browser browser = signed_on();

  auto forwarded = browser.get(URLFor("Directory", "Contacts M"));
  ASSERT_EQ(forwarded.status, 302);
  auto target = parse_location(forwarded.location);
  EXPECT_EQ(target.item, "DirectoryResults");
  // The Directory item forwards the kind and letter unchanged to DirectoryResults.
  EXPECT_EQ(target.event, "Contacts M");

  auto page = follow(browser, forwarded);
  ASSERT_EQ(page.status, 200) << forwarded.location;
  const std::string& body = page.body;
  EXPECT_EQ(headings(body), (std::vector<std::string>{"Marsh,<BR>Bo ", "Moss,<BR>Ada "}));
  EXPECT_NE(body.find(count_line(2)), std::string::npos);
  EXPECT_NE(body.find("<B><I><IMG SRC=\"Resources/IMGS/Next.PNG\" ALIGN=\"MIDDLE\"><A "
                      "HREF=corvane?WCI=Directory&amp;WCE=Contacts+M>Contacts</A></I></B>&nbsp;&nbsp;"),
            std::string::npos);
  // The other kinds keep the letter.
  EXPECT_NE(body.find("<IMG SRC=\"Resources/IMGS/Next.PNG\" ALIGN=\"MIDDLE\"><A "
                      "HREF=corvane?WCI=Directory&amp;WCE=Users+M>Users</A>&nbsp;&nbsp;"),
            std::string::npos);
  EXPECT_NE(body.find("<A HREF=corvane?WCI=Directory&amp;WCE=Contacts+M><IMG SRC=\"Resources/IMGS/M.PNG\" "
                      "ALT=\"M Button\" BORDER=\"2\" ALIGN=\"MIDDLE\"></A>"),
            std::string::npos);
  EXPECT_NE(body.find("<A HREF=corvane?WCI=Directory&amp;WCE=Contacts+N><IMG SRC=\"Resources/IMGS/N.PNG\" "
                      "ALT=\"N Button\" BORDER=\"0\" ALIGN=\"MIDDLE\"></A>"),
            std::string::npos);
  // Exactly one letter button, the current M, has a border of 2. The rest have 0, as N shows.
  std::size_t bordered = 0;
  for (auto at = body.find("BORDER=\"2\""); at != std::string::npos; at = body.find("BORDER=\"2\"", at + 1)) ++bordered;
  EXPECT_EQ(bordered, 1u);
  // The Directory entry is a plain link to the event received; Advanced Search is plain too.
  EXPECT_TRUE(has_line(body,
                       "<IMG SRC=\"Resources/IMGS/Next.PNG\" ALIGN=\"MIDDLE\"><A "
                       "HREF=corvane?WCI=Directory&amp;WCE=Contacts%20M>Directory</A>&nbsp;&nbsp;"));
  EXPECT_TRUE(has_line(body, "<A HREF=corvane?WCI=DirectorySearch&amp;WCE=Contacts>Advanced Search</A>"));

  // No Administrator or User begins with Q. As with searches, only the Administrators message
  // names the organisation.
  auto empty = browser.get(URLFor("DirectoryResults", "Admins Q"));
  EXPECT_TRUE(has_line(empty.body,
                       "<P><IMG SRC=\"Resources/IMGS/MSG INFORMATION.PNG\" ALIGN=\"LEFT\"><B><I>There are "
                       "no Administrators in 'Q' for Brix Talvik.</I></B></P>"))
      << empty.body;
  empty = browser.get(URLFor("DirectoryResults", "Users Q"));
  EXPECT_TRUE(has_line(empty.body,
                       "<P><IMG SRC=\"Resources/IMGS/MSG INFORMATION.PNG\" ALIGN=\"LEFT\"><B><I>There are "
                       "no Users in 'Q' for this organisation.</I></B></P>"));
}

TEST_F(DirectoryPages, UnknownKindsAndMissingLettersGiveAMessage) {
  add_person(kOwnOrganisation, kUser, {{"Surname", "Abbot"}});
  Browser browser = signed_on();
  // A kind that find_kind does not know gives this one message on the letter list, the search form
  // and a posted search alike.
  const std::string unknown =
      "<P><IMG SRC=\"Resources/IMGS/MSG INFORMATION.PNG\" ALIGN=\"LEFT\"><B><I>The directory has "
      "no kind 'Robots'.  Please choose Administrators, Contacts or Users.</I></B></P>";

  auto letters = browser.get(URLFor("DirectoryResults", "Robots A"));
  EXPECT_EQ(letters.status, 200);
  EXPECT_TRUE(has_line(letters.body, unknown)) << letters.body;
  EXPECT_NE(letters.body.find(count_line(0)), std::string::npos);

  auto form = browser.get(URLFor("DirectorySearch", "Robots"));
  EXPECT_TRUE(has_line(form.body, unknown));
  // For an unknown kind no form is drawn.
  EXPECT_EQ(form.body.find("<FORM"), std::string::npos);

  auto posted = search(browser, "Robots", {{"txtSurname", "A"}});
  EXPECT_EQ(posted.status, 200);
  EXPECT_TRUE(has_line(posted.body, unknown));
  EXPECT_TRUE(headings(posted.body).empty());

  // An event with no letter, with or without a trailing space, asks for a letter and lists nobody.
  for (const std::string& event : {std::string("Users"), std::string("Users ")}) {
    auto page = browser.get(URLFor("DirectoryResults", event));
    EXPECT_EQ(page.status, 200) << event;
    EXPECT_TRUE(has_line(page.body,
                         "<P><IMG SRC=\"Resources/IMGS/MSG INFORMATION.PNG\" ALIGN=\"LEFT\"><B><I>Please "
                         "choose a letter to list the Users.</I></B></P>"))
        << event;
    EXPECT_TRUE(headings(page.body).empty()) << event;
  }

  // A kind name that is not plain text stays text in the page.
  auto hostile = browser.get(URLFor("DirectorySearch", "\"><script>x</script>"));
  // The kind name is echoed into the page, so its markup must arrive escaped.
  EXPECT_EQ(hostile.body.find("<script>"), std::string::npos);
}

TEST_F(DirectoryPages, SignedOffSessionsGoToInactive) {
  // This browser has no session cookie, so every directory page and the posted search redirect to
  // Inactive.
  Browser browser(server().port());
  for (const std::string& target :
       {URLFor("Directory", "Users A"), URLFor("DirectoryResults", "Users A"), URLFor("DirectorySearch", "Users")}) {
    auto page = browser.get(target);
    EXPECT_EQ(parse_location(page.location).item, "Inactive") << target;
  }
  auto posted = search(browser, "Users", {{"txtSurname", "A"}});
  EXPECT_EQ(parse_location(posted.location).item, "Inactive");
}

TEST_F(DirectoryPages, AQueryFailureShowsTheErrorPage) {
  add_person(kOwnOrganisation, kUser, {{"Surname", "Abbot"}});
  Browser browser = signed_on();
  // Once the server runs (it would add a missing column back at start), a column it reads
  // goes away under it.
  folder.database().lease()->execute("ALTER TABLE [Person] RENAME COLUMN [Company] TO [Firm]");

  auto posted = search(browser, "Users", {{"txtSurname", "A"}});
  // Both the search and the letter list redirect to SysError. The event carries the error text,
  // including "Error Code: ".
  EXPECT_EQ(posted.status, 302);
  auto target = parse_location(posted.location);
  EXPECT_EQ(target.item, "SysError");
  EXPECT_NE(target.event.value_or("").find("Error Code: "), std::string::npos);

  auto listed = browser.get(URLFor("DirectoryResults", "Users A"));
  EXPECT_EQ(parse_location(listed.location).item, "SysError");
}

}  // namespace
}  // namespace corvane::testing
