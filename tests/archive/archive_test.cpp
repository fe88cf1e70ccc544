// The archive lists and their posts run in-process on a temporary folder tree: titles, sizes,
// types and age windows, the kind of an event, the move into the history and the deletion
// from it, and the names a post may not use.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>

#include "archive/archive.h"
#include "archive/listing.h"
#include "data/datetime.h"
#include "host/context.h"
#include "host/dispatch.h"
#include "host/encoding.h"
#include "host/report_files.h"

namespace corvane::archive {
namespace {

namespace fs = std::filesystem;
using data::DateTime;
using host::URLFor;

// The braces are part of the folder names and come out percent-encoded as %7B and %7D in the
// report links checked below.
inline constexpr std::string_view kOrg = "{0RG-1}";
inline constexpr std::string_view kPerson = "{PERSON-1}";

// A substring search, unlike the exact whole-line match of the configuration test.
bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// Gives a file the time the archive reads as its creation (and access) time.
void set_time(const fs::path& file, const DateTime& when) {
  // Builds local time from the DateTime fields. mktime with tm_isdst -1 lets the system decide
  // whether daylight saving applies on that date.
  std::tm tm{};
  tm.tm_year = when.year() - 1900;
  tm.tm_mon = static_cast<int>(when.month()) - 1;
  tm.tm_mday = static_cast<int>(when.day());
  tm.tm_hour = when.hour();
  tm.tm_min = when.minute();
  tm.tm_sec = when.second();
  tm.tm_isdst = -1;
  timespec times[2];
  // Both slots receive the same time: utimensat takes the access time first and the modification
  // time second.
  times[0].tv_sec = times[1].tv_sec = std::mktime(&tm);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  // ASSERT inside a void helper returns only from the helper; the calling test goes on.
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
}

// Noon of the day that many days ago, well away from midnight.
DateTime days_ago(int days) { return DateTime::now().date_only().add_days(-days).add_seconds(12 * 3600); }

class TempFolder {
 public:
  // A random name under the temporary directory; the destructor removes the tree without throwing.
  TempFolder() {
    std::random_device random;
    path_ = fs::temp_directory_path() / ("corvane-archive-" + std::to_string(random()));
    fs::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Each test runs with a session for one organisation and person, and with empty Current and
// Archive folders under the temporary application folder. The common name contains angle brackets
// so that pages must escape it.
class ArchivePages : public ::testing::Test {
 protected:
  ArchivePages() {
    services_.app_folder = app_.path();
    session_.set("OrganisationID", std::string(kOrg));
    session_.set("PersonID", std::string(kPerson));
    session_.set("CommonName", std::string("Ada <Lovelace>"));
    fs::create_directories(current());
    fs::create_directories(history());
  }

  // Reports live under WebRpts, then the organisation, then the person. Current holds new files
  // and Archive the history.
  fs::path user() const { return app_.path() / "WebRpts" / std::string(kOrg) / std::string(kPerson); }
  fs::path current() const { return user() / "Current"; }
  fs::path history() const { return user() / "Archive"; }

  // Writes that many 'x' bytes, then sets the file's time so the age windows can be tested.
  static void write(const fs::path& file, std::size_t bytes, const DateTime& when = DateTime::now()) {
    std::ofstream(file, std::ios::binary) << std::string(bytes, 'x');
    set_time(file, when);
  }

  // Resets the response first so body and redirect reflect only this call. The request is empty;
  // the event name such as "Calls" is passed straight to the handler.
  std::string event(void (*handler)(host::Context&, std::string_view), std::string_view name) {
    response_ = host::Response();
    host::Request request;
    host::Context ctx(request, session_, response_, services_);
    handler(ctx, name);
    return response_.body();
  }

  std::string respond(void (*handler)(host::Context&)) {
    response_ = host::Response();
    host::Request request;
    host::Context ctx(request, session_, response_, services_);
    handler(ctx);
    return response_.body();
  }

  // Posts the given form fields. The result is read through redirect() or the file system, not a
  // page body.
  void submit(void (*handler)(host::Context&), std::vector<std::pair<std::string, std::string>> fields) {
    response_ = host::Response();
    host::Request request;
    request.form = host::Form(std::move(fields));
    host::Context ctx(request, session_, response_, services_);
    handler(ctx);
  }

  // "(none)" makes a missing redirect show up plainly in a failed comparison.
  std::string redirect() const { return response_.redirect_url().value_or("(none)"); }

  TempFolder app_;
  host::Services services_;
  host::Session session_;
  host::Response response_;
};

// ---------------------------------------------------------------------------------------------
// Names, sizes, types and ages

TEST(ArchiveListing, TitlesComeFromTheNameAndOddNamesAreNotListed) {
  // The title is the text between the first "_" and the first ".", with later underscores turned
  // into spaces. "CDR_Two.Dots.pdf" gives "Two", and "CDR_.pdf" gives an empty title. The first
  // "." must be at position 3 or later, counting from 1, or there is no title at all, as there is
  // none without a ".".
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"CDR_Monthly_Cost_Summary.pdf", "Monthly Cost Summary"},
      {"CDR15010200_Calls_by_Chargee_2026-12-01.csv", "Calls by Chargee 2026-12-01"},
      {"CDRSummary.pdf", "CDRSummary"},    // no "_": from the start
      {"CDR.x_y.pdf", "CDR"},              // the "_" lies after the first "."
      {"CDR_Two.Dots.pdf", "Two"},
      {"CDR_.pdf", ""},
      {"AB.pdf", "AB"},                    // first "." at position 3
      {"A.pdf", std::nullopt},             // at position 2
      {".pdf", std::nullopt},              // at position 1
      {"CDR_No_Extension", std::nullopt},  // none
  };
  for (const auto& [name, title] : cases) EXPECT_EQ(display_title(name), title) << name;
}

TEST(ArchiveListing, SizesRoundHalvesToTheEvenKilobyte) {
  // Kilobytes are rounded half to even: 512 bytes is 0.5 and goes to 0, 1536 is 1.5 and goes to 2,
  // 2560 is 2.5 and goes to 2, 3584 is 3.5 and goes to 4. 513 is just over the half, so it gives
  // 1.
  const std::pair<std::uintmax_t, std::uintmax_t> cases[] = {
      {0, 0}, {511, 0}, {512, 0}, {513, 1}, {1024, 1}, {1536, 2}, {2560, 2}, {2561, 3}, {3584, 4},
  };
  for (const auto& [bytes, kilobytes] : cases) EXPECT_EQ(size_in_kilobytes(bytes), kilobytes) << bytes;
}

TEST(ArchiveListing, TypeDescriptionsFollowTheExtension) {
  // Only the last extension counts, in any letter case: "tar.Gz" gives the GZ description, xls and
  // xlsx share one, and an empty extension gives plain "File".
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"CDR_a.pdf", "Adobe Acrobat Document"}, {"CDR_a.XLS", "Microsoft Excel Worksheet"},
      {"CDR_a.xlsx", "Microsoft Excel Worksheet"}, {"CDR_a.htm", "HTML Document"},
      {"CDR_a.txt", "Text Document"},          {"CDR_a.zip", "ZIP File"},
      {"CDR_a.tar.Gz", "GZ File"},             {"CDR_a.", "File"},
  };
  for (const auto& [name, description] : cases) EXPECT_EQ(type_description(name), description) << name;
}

TEST(ArchiveListing, AnEventNamesTheFirstKindItContains) {
  // The match is case-insensitive and goes by the catalogue's order, not by position in the event
  // text. "WebPrint" contains Web first yet is labelled Print, while "Calls+Web" gives Calls.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Calls", "Calls"}, {"calls", "Calls"}, {"FAX", "FAX"},     {"fax", "FAX"},
      {"Web", "Web"},     {"Mail", "Mail"},   {"Calls+Web", "Calls"}, {"WebPrint", "Print"},
  };
  for (const auto& [event, label] : cases) {
    const reports::RecordTypeRow* kind = kind_of_event(event);
    ASSERT_NE(kind, nullptr) << event;
    EXPECT_EQ(kind->label, label) << event;
  }
  EXPECT_EQ(kind_of_event("Fish"), nullptr);
  EXPECT_EQ(kind_of_event(""), nullptr);
}

TEST(ArchiveListing, AgesCountCalendarDaysEitherWay) {
  // Ages are whole calendar days, not spans of 24 hours, and a later time counts as positive too:
  // 23:59 on the same day is 0, and 00:01 the next day is 1. From 9 December to 10 March is 22 +
  // 31 + 28 + 10 = 91 days.
  const DateTime today = DateTime::from_parts(2026, 3, 10, 0, 30);
  EXPECT_EQ(age_in_days(DateTime::from_parts(2026, 3, 10, 23, 59), today), 0);
  EXPECT_EQ(age_in_days(DateTime::from_parts(2026, 3, 9, 23, 59), today), 1);
  EXPECT_EQ(age_in_days(DateTime::from_parts(2026, 3, 11, 0, 1), today), 1);
  EXPECT_EQ(age_in_days(DateTime::from_parts(2025, 12, 9, 12), today), 91);
}

// ---------------------------------------------------------------------------------------------
// The pages

TEST_F(ArchivePages, TheMenuOffersEveryKindWithItsPicture) {
  // The link's "&" appears as "&amp;" in the HTML. The other kinds are checked through the escaped
  // URLFor, and the Archive entry carries the marker for the current page.
  const std::string page = respond(Archive_Respond);
  EXPECT_TRUE(contains(page, "<LI><IMG SRC=\"Resources/IMGS/PHONE MODEM COMPUTER.PNG\" ALIGN=\"MIDDLE\">&nbsp;&nbsp;"
                             "<A HREF = \"corvane?WCI=ArchiveCurrent&amp;WCE=Calls\">Calls</A></LI>"));
  for (std::string_view kind : {"Disk", "FAX", "Mail", "Print", "Web"})
    EXPECT_TRUE(contains(page, host::html_escape(URLFor("ArchiveCurrent", kind)) + "\">" + std::string(kind)))
        << kind;
  EXPECT_TRUE(contains(page, "<B><I><IMG SRC=\"Resources/IMGS/Next.PNG\" ALIGN=\"MIDDLE\"><A HREF="
                             "corvane?WCI=Archive>Archive</A></I></B>"));
}

TEST_F(ArchivePages, ACurrentFileShowsItsTitleSizeTypeAndALinkThatOpensInANewWindow) {
  // 1536 bytes shows as 2 KB. The DUQ_ file must not appear in the Calls list.
  write(current() / "CDR_Monthly_Cost_Summary.pdf", 1536);
  write(current() / "DUQ_Disk_Usage.csv", 10);
  const std::string page = event(ArchiveCurrent_UserEvent, "Calls");
  EXPECT_TRUE(contains(page, "<A TARGET=\"_blank\" HREF=\"WebRpts/%7B0RG-1%7D/%7BPERSON-1%7D/Current/"
                             "CDR_Monthly_Cost_Summary.pdf\">Monthly Cost Summary</A>"));
  EXPECT_TRUE(contains(page, "<TD><FONT FACE=\"Arial\" SIZE=\"2\">2</FONT></TD>"));
  EXPECT_TRUE(contains(page, ">Adobe Acrobat Document</FONT></TD>"));
  // The checkbox is named "chk" followed by the file name. The submit handlers read the name back
  // from it.
  EXPECT_TRUE(contains(page, "<INPUT TYPE=\"CHECKBOX\" NAME=\"chkCDR_Monthly_Cost_Summary.pdf\" VALUE=\"1\">"));
  EXPECT_TRUE(contains(page, "History Archive?</FONT></TH>"));
  // The hidden field carries the kind into the post, so the handler can redirect back to the same
  // list.
  EXPECT_TRUE(contains(page, "<INPUT TYPE=\"HIDDEN\" NAME=\"ArchiveTypeID\" VALUE=\"Calls\">"));
  EXPECT_FALSE(contains(page, "Disk Usage"));
}

TEST_F(ArchivePages, TheKindInLowerCaseStillListsAndIsMarkedInTheNavigation) {
  // 2560 bytes is 2.5 KB and rounds down to 2. The kind stays in lower case in the links, while
  // the navigation label reads "Calls".
  write(current() / "CDR_Monthly_Cost_Summary.pdf", 2560);
  const std::string page = event(ArchiveCurrent_UserEvent, "calls");
  EXPECT_TRUE(contains(page, ">Monthly Cost Summary</A>"));
  EXPECT_TRUE(contains(page, "<TD><FONT FACE=\"Arial\" SIZE=\"2\">2</FONT></TD>"));
  EXPECT_TRUE(contains(page, "<B><I><IMG SRC=\"Resources/IMGS/Next.PNG\" ALIGN=\"MIDDLE\"><A HREF="
                             "corvane?WCI=ArchiveCurrent&amp;WCE=calls>Calls</A></I></B>"));
  EXPECT_TRUE(contains(page, "<A HREF=corvane?WCI=ArchiveLast07&amp;WCE=calls>Last 7 days</A>"));
}

TEST_F(ArchivePages, EachViewShowsTheFilesOfItsWindow) {
  // Files dated today and yesterday lie in Current. The others lie in the history at 5, 40, 90 and
  // 91 days. Current lists its whole folder and Today only today's file. The Last views read only
  // the history, each up to and including its number of days. Plus90 shows only what is older than
  // 90 days.
  write(current() / "CDR_Now.pdf", 10);
  write(current() / "CDR_Yesterday.pdf", 10, days_ago(1));
  write(history() / "CDR_Five.pdf", 10, days_ago(5));
  write(history() / "CDR_Forty.pdf", 10, days_ago(40));
  write(history() / "CDR_Ninety.pdf", 10, days_ago(90));
  write(history() / "CDR_NinetyOne.pdf", 10, days_ago(91));
  struct Case {
    void (*handler)(host::Context&, std::string_view);
    std::vector<std::string_view> shown;
  };
  const Case cases[] = {
      {ArchiveCurrent_UserEvent, {"Now", "Yesterday"}},
      {ArchiveToday_UserEvent, {"Now"}},
      {ArchiveLast07_UserEvent, {"Five"}},
      {ArchiveLast30_UserEvent, {"Five"}},
      {ArchiveLast60_UserEvent, {"Five", "Forty"}},
      {ArchiveLast90_UserEvent, {"Five", "Forty", "Ninety"}},
      {ArchivePlus90_UserEvent, {"NinetyOne"}},
  };
  const std::string_view all[] = {"Now", "Yesterday", "Five", "Forty", "Ninety", "NinetyOne"};
  for (const Case& c : cases) {
    const std::string page = event(c.handler, "Calls");
    for (std::string_view title : all) {
      // Every title is checked either way, so each window must show its files and hide all the
      // others.
      const bool expected = std::find(c.shown.begin(), c.shown.end(), title) != c.shown.end();
      EXPECT_EQ(contains(page, ">" + std::string(title) + "</A>"), expected) << title << " in\n" << page;
    }
  }
}

TEST_F(ArchivePages, TodayRescansWhileItsBoxIsCheckedAndShowsTheElapsedTime) {
  // Dated 65 seconds ago, so the elapsed time reads 00:01:05. Only ">00:01:0" is checked, which
  // leaves a few seconds for the test to run. The page reloads itself every 15000 ms while chkScan
  // stays checked.
  write(current() / "CDR_Now.pdf", 10, DateTime::now().add_seconds(-65));
  const std::string page = event(ArchiveToday_UserEvent, "Calls");
  EXPECT_TRUE(contains(page, "<BODY ONLOAD=\"subIntervalStart()\">"));
  EXPECT_TRUE(contains(page, "varID = window.setInterval(subIntervalEvent, 15000);"));
  EXPECT_TRUE(contains(page, "window.location.href = \"corvane?WCI=ArchiveToday&WCE=Calls\";"));
  EXPECT_TRUE(contains(page, "NAME=\"chkScan\" VALUE=\"1\" CHECKED ONCLICK=\"chkScan_onclick()\""));
  EXPECT_TRUE(contains(page, "<FORM NAME=\"InputForm\">"));
  EXPECT_FALSE(contains(page, "btnApply"));
  EXPECT_TRUE(contains(page, ">00:01:0")) << page;
  EXPECT_TRUE(contains(page, "Elapsed Time</FONT></TH>"));
}

TEST_F(ArchivePages, AnEmptyListSaysSoWithTheEscapedName) {
  // Each view names its folder in the empty-list message, with the common name HTML-escaped.
  const std::pair<void (*)(host::Context&, std::string_view), std::string_view> cases[] = {
      {ArchiveCurrent_UserEvent, "Current"}, {ArchiveToday_UserEvent, "Today"}, {ArchivePlus90_UserEvent, "History"}};
  for (const auto& [handler, word] : cases) {
    const std::string page = event(handler, "Calls");
    EXPECT_TRUE(contains(page, "No reports are available in the '" + std::string(word) +
                                   "' reports folder for user 'Ada &lt;Lovelace&gt;'."))
        << word;
  }
  // No kind at all, and no folder at all.
  EXPECT_TRUE(contains(event(ArchiveCurrent_UserEvent, "Fish"), "No reports are available"));
  // Removing the person's folder makes the lists empty and the posts have nothing to move. The
  // post must still redirect back to the list.
  fs::remove_all(user());
  EXPECT_TRUE(contains(event(ArchiveLast07_UserEvent, "Calls"), "No reports are available"));
  submit(ArchiveCurrent_OnSubmit, {{"ArchiveTypeID", "Calls"}, {"btnApply", "Apply"}, {"chkCDR_x.pdf", "1"}});
  EXPECT_EQ(redirect(), URLFor("ArchiveCurrent", "Calls"));
}

TEST_F(ArchivePages, FileNamesAreEscapedAndStillOpen) {
  // The name holds a space, angle brackets, an ampersand, quotes and a hash. In the link URL these
  // become %20, %3C, %3E, %26, %22 and %23. In the visible text they are HTML-escaped, and "#"
  // stays as it is.
  const std::string name = "CDR_Q1 <b>&\"Costs\"#1.pdf";
  write(current() / name, 10);
  const std::string page = event(ArchiveCurrent_UserEvent, "Calls");
  EXPECT_FALSE(contains(page, "<b>"));
  EXPECT_TRUE(contains(page, "HREF=\"WebRpts/%7B0RG-1%7D/%7BPERSON-1%7D/Current/"
                             "CDR_Q1%20%3Cb%3E%26%22Costs%22%231.pdf\">Q1 &lt;b&gt;&amp;&quot;Costs&quot;#1</A>"));
  EXPECT_TRUE(contains(page, "NAME=\"chkCDR_Q1 &lt;b&gt;&amp;&quot;Costs&quot;#1.pdf\""));
  // The link leads back to the file.
  EXPECT_EQ(host::owned_report_file(app_.path(), "%7B0RG-1%7D/%7BPERSON-1%7D/Current/CDR_Q1%20%3Cb%3E%26%22Costs%22%231.pdf",
                                    kOrg, kPerson),
            fs::canonical(current() / name));
}

TEST_F(ArchivePages, DownloadLinksShowOnlyForInstallersThatArePresent) {
  // The installer link appears only once the installer file exists under Resources/Apps.
  EXPECT_FALSE(contains(event(ArchiveCurrent_UserEvent, "Calls"), "Resources/Apps/"));
  fs::create_directories(app_.path() / "Resources" / "Apps");
  std::ofstream(app_.path() / "Resources" / "Apps" / "AdbeRdr910_en_US.exe") << "x";
  const std::string page = event(ArchiveCurrent_UserEvent, "Calls");
  EXPECT_TRUE(contains(page, "<A HREF=\"Resources/Apps/AdbeRdr910_en_US.exe\"><IMG BORDER=0 "
                             "SRC=\"Resources/IMGS/get_adobe_reader.gif\"></A>"));
  EXPECT_FALSE(contains(page, "Crystal"));
}

// ---------------------------------------------------------------------------------------------
// Moving and deleting

TEST_F(ArchivePages, AMovedFileLeavesCurrentAndShowsInTheHistoryByItsCreationDate) {
  // The moved file keeps the time it was given three days ago. It therefore shows in Last07 and
  // Last90 but not in Plus90, while the unchecked file stays in Current.
  write(current() / "CDR_Monthly_Cost_Summary.pdf", 10, days_ago(3));
  write(current() / "CDR_Stays.pdf", 10, days_ago(3));
  submit(ArchiveCurrent_OnSubmit, {{"ArchiveTypeID", "Calls"},
                                   {"btnApply", "Apply"},
                                   {"chkCDR_Monthly_Cost_Summary.pdf", "1"}});
  EXPECT_EQ(redirect(), URLFor("ArchiveCurrent", "Calls"));
  EXPECT_FALSE(fs::exists(current() / "CDR_Monthly_Cost_Summary.pdf"));
  EXPECT_TRUE(fs::exists(history() / "CDR_Monthly_Cost_Summary.pdf"));
  EXPECT_FALSE(contains(event(ArchiveCurrent_UserEvent, "Calls"), "Monthly Cost Summary"));
  EXPECT_TRUE(contains(event(ArchiveLast07_UserEvent, "Calls"), ">Monthly Cost Summary</A>"));
  EXPECT_TRUE(contains(event(ArchiveLast90_UserEvent, "Calls"), ">Monthly Cost Summary</A>"));
  EXPECT_FALSE(contains(event(ArchivePlus90_UserEvent, "Calls"), "Monthly Cost Summary"));
}

TEST_F(ArchivePages, AMoveOntoAHistoryFileOfTheSameNameFailsAndKeepsBoth) {
  // A same-named history file blocks the move. This post has no btnApply field, and the move is
  // still attempted and throws host::Failure, leaving both files with their own contents.
  std::ofstream(current() / "CDR_Same.pdf") << "new";
  std::ofstream(history() / "CDR_Same.pdf") << "old";
  EXPECT_THROW(submit(ArchiveCurrent_OnSubmit, {{"ArchiveTypeID", "Calls"}, {"chkCDR_Same.pdf", "1"}}),
               host::Failure);
  std::string text;
  // Reads the first word only, which is the whole content here.
  std::ifstream(current() / "CDR_Same.pdf") >> text;
  EXPECT_EQ(text, "new");
  std::ifstream(history() / "CDR_Same.pdf") >> text;
  EXPECT_EQ(text, "old");
}

TEST_F(ArchivePages, CheckedHistoryFilesAreDeletedReadOnlyOnesToo) {
  write(history() / "CDR_Old.pdf", 10, days_ago(100));
  write(history() / "CDR_Keep.pdf", 10, days_ago(100));
  // Leaves only the owner's read bit, yet the delete must still remove the file.
  fs::permissions(history() / "CDR_Old.pdf", fs::perms::owner_read);
  submit(ArchivePlus90_OnSubmit, {{"ArchiveTypeID", "Calls"}, {"btnApply", "Apply"}, {"chkCDR_Old.pdf", "1"}});
  EXPECT_EQ(redirect(), URLFor("ArchivePlus90", "Calls"));
  EXPECT_FALSE(fs::exists(history() / "CDR_Old.pdf"));
  EXPECT_TRUE(fs::exists(history() / "CDR_Keep.pdf"));
}

// Each posted name is tried against both Last07, which deletes, and Current, which moves. Every
// post must redirect back, and afterwards all the targets remain untouched, including the symlink
// itself.
TEST_F(ArchivePages, APostedNameThatIsNotAPlainNameOfTheUsersOwnIsIgnored) {
  // Another person's file, a file beside the folders, and a link leading out of the folder.
  const fs::path other = app_.path() / "WebRpts" / std::string(kOrg) / "{OTHER}" / "Archive";
  fs::create_directories(other);
  std::ofstream(other / "CDR_Theirs.pdf") << "x";
  std::ofstream(user() / "CDR_Beside.pdf") << "x";
  std::ofstream(app_.path() / "CDR_Outside.pdf") << "x";
  fs::create_symlink(app_.path() / "CDR_Outside.pdf", history() / "CDR_Link.pdf");
  const std::string names[] = {"../../{OTHER}/Archive/CDR_Theirs.pdf", "..\\CDR_Beside.pdf", "../CDR_Beside.pdf",
                               (app_.path() / "CDR_Outside.pdf").string(), "..", ".", "CDR_Link.pdf",
                               "CDR_Missing.pdf"};
  for (const std::string& name : names) {
    submit(ArchiveLast07_OnSubmit, {{"ArchiveTypeID", "Calls"}, {"btnApply", "Apply"}, {"chk" + name, "1"}});
    EXPECT_EQ(redirect(), URLFor("ArchiveLast07", "Calls")) << name;
    submit(ArchiveCurrent_OnSubmit, {{"ArchiveTypeID", "Calls"}, {"btnApply", "Apply"}, {"chk" + name, "1"}});
  }
  EXPECT_TRUE(fs::exists(other / "CDR_Theirs.pdf"));
  EXPECT_TRUE(fs::exists(user() / "CDR_Beside.pdf"));
  EXPECT_TRUE(fs::exists(app_.path() / "CDR_Outside.pdf"));
  EXPECT_TRUE(fs::is_symlink(history() / "CDR_Link.pdf"));
  // A link out of the folder is not listed either.
  EXPECT_FALSE(contains(event(ArchiveLast07_UserEvent, "Calls"), "CDR_Link"));
}

// ---------------------------------------------------------------------------------------------
// The report links as the host resolves them

TEST_F(ArchivePages, AReportLinkResolvesOnlyToThePersonsOwnFiles) {
  // A file of the person's own, a file beside their folders, one outside the tree, another
  // person's file, a symlink to the outside and a folder named like a report. Only the first may
  // resolve.
  std::ofstream(current() / "CDR_Mine.pdf") << "x";
  std::ofstream(user() / "CDR_Beside.pdf") << "x";
  std::ofstream(app_.path() / "secret.txt") << "x";
  const fs::path other = app_.path() / "WebRpts" / std::string(kOrg) / "{OTHER}" / "Current";
  fs::create_directories(other);
  std::ofstream(other / "CDR_Theirs.pdf") << "x";
  fs::create_symlink(app_.path() / "secret.txt", current() / "CDR_Link.pdf");
  fs::create_directories(current() / "CDR_Folder.pdf");

  // The person's prefix as it appears in links, with braces percent-encoded. The raw braces are
  // accepted too.
  const std::string own = "%7B0RG-1%7D/%7BPERSON-1%7D/";
  EXPECT_EQ(host::owned_report_file(app_.path(), own + "Current/CDR_Mine.pdf", kOrg, kPerson),
            fs::canonical(current() / "CDR_Mine.pdf"));
  EXPECT_EQ(host::owned_report_file(app_.path(), "{0RG-1}/{PERSON-1}/Current/CDR_Mine.pdf", kOrg, kPerson),
            fs::canonical(current() / "CDR_Mine.pdf"));
  // Refused: parent steps whether literal or encoded in either hex case, backslashes, a symlink, a
  // folder, an empty name, a subfolder other than Current or Archive, a file directly in the
  // person's folder, a path beyond a file, another person's file, an encoded slash inside the
  // person segment, and absolute paths.
  const std::string refused[] = {
      own + "Current/../CDR_Beside.pdf",
      own + "Current/%2E%2E/CDR_Beside.pdf",
      own + "Current/..%2FCDR_Beside.pdf",
      own + "Current/..%2fCDR_Beside.pdf",
      own + "Current/..%5CCDR_Beside.pdf",
      own + "Current/%2E%2E%2F%2E%2E%2F%2E%2E%2F%2E%2E%2Fsecret.txt",
      own + "Current/CDR_Link.pdf",
      own + "Current/CDR_Folder.pdf",
      own + "Current/",
      own + "Other/CDR_Mine.pdf",
      own + "CDR_Beside.pdf",
      own + "Current/CDR_Mine.pdf/x",
      "%7B0RG-1%7D/%7BOTHER%7D/Current/CDR_Theirs.pdf",
      "%7B0RG-1%7D/%7BPERSON-1%7D%2F..%2F%7BOTHER%7D/Current/CDR_Theirs.pdf",
      "../../secret.txt",
      "%2Fetc%2Fpasswd",
  };
  for (const std::string& path : refused)
    EXPECT_EQ(host::owned_report_file(app_.path(), path, kOrg, kPerson), std::nullopt) << path;
  // An empty person matches no one's files, and ".." as organisation and person cannot climb out
  // either.
  EXPECT_EQ(host::owned_report_file(app_.path(), own + "Current/CDR_Mine.pdf", kOrg, ""), std::nullopt);
  EXPECT_EQ(host::owned_report_file(app_.path(), "..%2F..%2F/x/Current/CDR_Mine.pdf", "..", ".."), std::nullopt);
}

TEST(ArchiveNames, APlainNameHasNoSeparatorAndNoParent) {
  // Refused are the empty name, "." and "..", any "/" or "\", and "..pdf" even though it is
  // neither "." nor "..". The last case is built with its length so the NUL byte stays inside the
  // name.
  const std::pair<std::string_view, bool> cases[] = {
      {"CDR_a.pdf", true}, {"CDR a (1).pdf", true}, {"", false},        {".", false},
      {"..", false},       {"a/b.pdf", false},      {"a\\b.pdf", false}, {"/etc/passwd", false},
      {"..pdf", false},    {std::string_view("a\0b", 3), false},
  };
  for (const auto& [name, plain] : cases) EXPECT_EQ(host::is_plain_file_name(name), plain) << name;
}

}  // namespace
}  // namespace corvane::archive
