// The report links over HTTP: the real binary serves a report file to its owner alone, with
// the content type of its extension, and never a file outside the owner's folders.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/test_server.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::AppFolder;
using testing::make_session;
using testing::TestServer;

// kOrg and kPerson are the folder names on disk, and kOwn is the same owner folder as a URL with
// each brace percent-encoded as %7B and %7D, so the server has to decode the path before it can
// find the files written under base.
inline constexpr std::string_view kOrg = "{ORG-1}";
inline constexpr std::string_view kPerson = "{PERSON-1}";
inline constexpr std::string_view kOwn = "/WebRpts/%7BORG-1%7D/%7BPERSON-1%7D/";

TEST(HostReportFiles, AReportFileIsServedToItsOwnerAloneWithItsContentType) {
  AppFolder folder;
  folder.set("Web", "SessionStore", "database");
  const std::string base = "WebRpts/" + std::string(kOrg) + "/" + std::string(kPerson) + "/";
  folder.write_file(base + "Current/CDR_Monthly_Cost_Summary.pdf", "%PDF-1.4 report");
  // The space in this file name is requested as %20 in served[1], so a hit shows that the name was
  // decoded.
  folder.write_file(base + "Archive/CDR_Old Report.htm", "<HTML>old</HTML>");
  folder.write_file(base + "Current/WEB_Sites.csv", "a,b");
  // Larger than any piece it is sent in, with bytes that show a lost or doubled piece.
  std::string large;
  // Numbers are appended with a comma, or with CRLF after every seventh one (i = 0, 7, 14, ...),
  // until the text reaches 5,000,000 bytes; no stretch of the body repeats, so a dropped or
  // doubled piece changes it.
  for (int i = 0; large.size() < 5'000'000; ++i) large += std::to_string(i) + (i % 7 == 0 ? "\r\n" : ",");
  folder.write_file(base + "Current/CDR_Large.csv", large);
  // This file sits in the owner's folder but not under Current or Archive, and the refused list
  // expects 404 for it even when it is named directly.
  folder.write_file(base + "CDR_Beside.pdf", "beside");
  folder.write_file("WebRpts/" + std::string(kOrg) + "/{OTHER}/Current/CDR_Theirs.pdf", "theirs");
  folder.write_file("secret.txt", "secret");
  // The link lies inside the owner's Current folder but points at secret.txt outside WebRpts; the
  // refused list expects 404 for it.
  fs::create_symlink(folder.path() / "secret.txt", folder.path() / base / "Current" / "CDR_Link.txt");
  TestServer server(folder);

  httplib::Client client("127.0.0.1", server.port());
  const std::string own_session =
      "CorvaneSession=" + make_session(folder, {{"PersonID", std::string(kPerson)},
                                                {"OrganisationID", std::string(kOrg)}});
  // Differs from own_session only by PwdMustChange, so its 404 below comes from that flag alone.
  const std::string pending_session =
      "CorvaneSession=" + make_session(folder, {{"PersonID", std::string(kPerson)},
                                                {"OrganisationID", std::string(kOrg)},
                                                {"PwdMustChange", true}});
  const httplib::Headers own = {{"Cookie", own_session}};

  struct Served {
    std::string path;
    std::string content_type;
    std::string body;
  };
  const Served served[] = {
      {std::string(kOwn) + "Current/CDR_Monthly_Cost_Summary.pdf", "application/pdf", "%PDF-1.4 report"},
      {std::string(kOwn) + "Archive/CDR_Old%20Report.htm", "text/html", "<HTML>old</HTML>"},
      {std::string(kOwn) + "Current/WEB_Sites.csv", "text/csv", "a,b"},
      {std::string(kOwn) + "Current/CDR_Large.csv", "text/csv", large},
  };
  for (const Served& s : served) {
    auto result = client.Get(s.path, own);
    ASSERT_TRUE(result) << s.path;
    EXPECT_EQ(result->status, 200) << s.path;
    EXPECT_EQ(result->get_header_value("Content-Type"), s.content_type) << s.path;
    // EXPECT_TRUE rather than EXPECT_EQ, so a failure prints the two sizes instead of five
    // megabytes of body.
    EXPECT_TRUE(result->body == s.body) << s.path << ": " << result->body.size() << " bytes of " << s.body.size();
    EXPECT_EQ(result->get_header_value("Content-Length"), std::to_string(s.body.size())) << s.path;
    EXPECT_EQ(result->get_header_value("X-Content-Type-Options"), "nosniff");
    // Serving a file sets no cookie.
    EXPECT_FALSE(result->has_header("Set-Cookie"));
  }
  // A report page may show itself but runs in a sandbox of its own.
  EXPECT_EQ(client.Get(served[1].path, own)->get_header_value("Content-Security-Policy"), "sandbox");
  // The head alone tells the length of the file.
  auto head = client.Head(served[3].path, own);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->get_header_value("Content-Length"), std::to_string(large.size()));
  // HEAD on the large file gives the full Content-Length but no body.
  EXPECT_EQ(head->body, "");

  // Each path tries one way out of the owner's Current folder: plain, encoded and
  // encoded-separator dot segments, a chain up to secret.txt, the symlink, the file beside,
  // another person's file, and an encoded slash inside the person segment.
  const std::string refused[] = {
      std::string(kOwn) + "Current/../CDR_Beside.pdf",
      std::string(kOwn) + "Current/%2E%2E/CDR_Beside.pdf",
      std::string(kOwn) + "Current/..%2FCDR_Beside.pdf",
      std::string(kOwn) + "Current/..%5CCDR_Beside.pdf",
      std::string(kOwn) + "Current/..%2F..%2F..%2F..%2Fsecret.txt",
      std::string(kOwn) + "Current/CDR_Link.txt",
      std::string(kOwn) + "CDR_Beside.pdf",
      "/WebRpts/%7BORG-1%7D/%7BOTHER%7D/Current/CDR_Theirs.pdf",
      "/WebRpts/%7BORG-1%7D/%7BPERSON-1%7D%2F..%2F%7BOTHER%7D/Current/CDR_Theirs.pdf",
      "/WebRpts/../secret.txt",
  };
  for (const std::string& path : refused) {
    auto result = client.Get(path, own);
    ASSERT_TRUE(result) << path;
    EXPECT_EQ(result->status, 404) << path;
    // Catches a 404 that still carried the secret file's contents.
    EXPECT_NE(result->body, "secret") << path;
  }
  // Without a session, with an unknown one, or with a password change pending: nothing.
  const httplib::Headers strangers[] = {
      {}, {{"Cookie", "CorvaneSession=00000000000000000000000000000000"}}, {{"Cookie", pending_session}}};
  for (const httplib::Headers& headers : strangers) {
    // served[0] is the PDF the owner receives above, so each 404 here comes from the session
    // headers alone.
    auto result = client.Get(served[0].path, headers);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 404);
  }
}

}  // namespace
}  // namespace corvane
