#pragma once

// What the fault tests share: a person who can sign on with a report task and calls of
// today, a PostgreSQL cluster of the test's own that it may stop and start, a small tmpfs
// that it may fill, and the reading of a stored task's settings.

#include <fcntl.h>
#include <sched.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "data/database.h"
#include "data/ids.h"
#include "data/password.h"
#include "data/settings.h"
#include "host/dispatch.h"
#include "tests/support/test_server.h"

namespace corvane::testing::faults {

inline const std::string kOrg = "{0A000000-0000-0000-0000-0000000000F1}";
inline const std::string kAda = "{0B000000-0000-0000-0000-0000000000F1}";
inline const std::string kProfile = "{0E000000-0000-0000-0000-0000000000F1}";
inline const std::string kTask = "{0D000000-0000-0000-0000-0000000000F1}";
inline constexpr std::string_view kCallsClass = "15011500";
inline constexpr std::string_view kLogonName = "ada@example.org";

// The settings text of the task as the runner reads it: a calls report written as CSV.
inline const std::string kTaskSettings =
    "[Template]\r\n\n\r\n\tTemplate Style=ID:cdr150001Calls by Chargee.rpt\r\n\r\n\n\n\r\n"
    "[Date]\r\n\n\r\n\tDate/Time Origination=Today\r\n\r\n\n\n\r\n"
    "[Export Options]\r\n\n\r\n\tDestination=1\r\n\t\tDisk File Name=@Corvane\r\n\tFormat Type=5\r\n\r\n\n\n\r\n";

// A profile in which every right is granted and no edit window applies.
inline std::string full_profile() {
  std::string profile(4096, '?');
  profile[2560 - 1] = '0';
  return profile;
}

// A pool of one connection on the folder's database, for the test's own reading and
// writing; closed when it goes, so that the server is the only one holding the file.
inline std::unique_ptr<data::Database> open_database(AppFolder& folder) {
  data::install_settings(data::Settings::load(folder.config()));
  return data::Database::open(data::ConnectionSettings::from_settings(folder.path()), 1);
}

// Ada, who signs on with "secret", her report task and `calls` calls of hers from today.
// Gives the row identifiers of the calls.
inline std::vector<std::int64_t> seed(data::Db& db, int calls) {
  db.execute("INSERT INTO [Organisation] ([Organisation ID], [Common Name]) VALUES (?, 'Brix Nordic')", {kOrg});
  db.execute("INSERT INTO [Profile] ([Profile ID], [Configuration]) VALUES (?, ?)", {kProfile, full_profile()});
  db.execute("INSERT INTO [Person] ([Person ID], [Organisation ID], [Profile ID], [User Principle Name], "
             "[Common Name], [User Password], [Pwd Required]) VALUES (?, ?, ?, ?, 'Ada Lovelace', ?, 1)",
             {kAda, kOrg, kProfile, std::string(kLogonName), data::hash_password("Secret")});
  db.execute("INSERT INTO [Task] ([Task ID], [Object Class ID], [Person ID], [Organisation ID], [Common Name], "
             "[Disable], [Additional Parameters]) VALUES (?, 15011500, ?, ?, 'Today''s calls', 0, ?)",
             {kTask, kAda, kOrg, kTaskSettings});
  const data::DateTime today = data::DateTime::now().date_only();
  data::Transaction transaction(db);
  for (int i = 0; i < calls; ++i)
    db.execute("INSERT INTO [Call Detail Record] ([Organisation ID], [Chargee Indicator Linked Person], "
               "[Date/Time Origination], [Chargee Indicator Charge], [Called Party ID]) VALUES (?, ?, ?, ?, ?)",
               {kOrg, kAda, today.add_seconds(i % 3600), 0.25 + i % 7, "+47 2200 " + std::to_string(1000 + i)});
  transaction.commit();
  std::vector<std::int64_t> rows;
  for (const data::Record& row : db.query("SELECT [Row ID] FROM [Call Detail Record] ORDER BY [Row ID]"))
    rows.push_back(row.integer("Row ID"));
  return rows;
}

// Signs Ada on; gives the item the sign-on went to (Home when it worked).
inline std::string sign_on(Browser& browser) {
  auto page = browser.post(host::URLFor("Logon", "OnSubmit"),
                           {{"optAuthentication", "0"}, {"LoginName", std::string(kLogonName)}, {"Password", "secret"}});
  return parse_location(page.location).item;
}

inline std::string stored_settings(data::Db& db) {
  return db.query_one("SELECT [Additional Parameters] FROM [Task] WHERE [Task ID] = ?", {kTask})
      ->text("Additional Parameters");
}

// The Date page's Apply with a named kind of date (1 Today, 9 Last Full Month, ...).
inline Browser::Page apply_date_kind(Browser& browser, std::string_view kind) {
  return browser.post(host::URLFor("ReportTaskEditSettingsDate", "OnSubmit"),
                      {{"ObjectClassID", std::string(kCallsClass)},
                       {"TaskID", kTask},
                       {"DateTypeID", std::string(kind)},
                       {"btnApply", "Apply"}});
}

inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A PostgreSQL cluster of one test, on a Unix socket in a fresh folder, which the test may
// stop and start as an operator would. As root it runs as the postgres account, since
// PostgreSQL refuses to run as root. `available()` is false where the server binaries are
// not installed or the cluster could not start.
class ThrowawayCluster {
 public:
  ThrowawayCluster() {
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ignored_))
      if (std::filesystem::exists(entry.path() / "bin" / "initdb")) bin_ = entry.path() / "bin";
    if (bin_.empty()) return;
    char pattern[] = "/tmp/corvane-faults-pg.XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    dir_ = pattern;
    if (geteuid() == 0) {
      as_ = "runuser -u postgres -- ";
      run_command("chown postgres:postgres '" + dir_.string() + "'");
    }
    const auto [status, out] = run_command(as_ + "'" + (bin_ / "initdb").string() + "' -D '" + (dir_ / "data").string() +
                                           "' -A trust -U postgres -E UTF8 --locale=C --no-sync");
    if (status != 0) {
      why_ = out;
      return;
    }
    available_ = start();
  }
  ~ThrowawayCluster() {
    if (available_) stop();
    std::filesystem::remove_all(dir_, ignored_);
  }
  bool available() const { return available_; }
  const std::string& why() const { return why_; }
  // The port only names the socket file in the cluster's own folder.
  std::string port() const { return "25433"; }
  std::string socket_folder() const { return dir_.string(); }

  bool start() {
    const auto [status, out] =
        run_command(as_ + "'" + (bin_ / "pg_ctl").string() + "' -D '" + (dir_ / "data").string() + "' -l '" +
                    (dir_ / "server.log").string() + "' -w -t 60 -o \"-k " + dir_.string() + " -p " + port() +
                    " -h '' -c fsync=off\" start");
    if (status != 0) why_ = out;
    return status == 0;
  }
  bool stop() {
    return run_command(as_ + "'" + (bin_ / "pg_ctl").string() + "' -D '" + (dir_ / "data").string() +
                       "' -m fast -w -t 60 stop")
               .first == 0;
  }

  // Points the folder's "SQL Server" settings at the cluster's maintenance database.
  void configure(AppFolder& folder) const {
    folder.set("SQL Server", "Provider", "postgresql");
    folder.set("SQL Server", "Server", socket_folder());
    folder.set("SQL Server", "Port", port());
    folder.set("SQL Server", "Database", "postgres");
    folder.set("SQL Server", "User ID", "postgres");
  }

 private:
  std::error_code ignored_;
  std::filesystem::path bin_;
  std::filesystem::path dir_;
  std::string as_;
  std::string why_;
  bool available_ = false;
};

// A small tmpfs mounted on a folder for one test and unmounted when it goes, whatever the
// test did; `mounted()` is false when the test does not run as root or the mount failed.
class SmallDisk {
 public:
  SmallDisk(const std::filesystem::path& folder, std::string_view size) : folder_(folder) {
    if (geteuid() != 0) return;
    // The mounts are made in a mount namespace of the test process's own where it can have
    // one, so that they go with the process even when it is killed; the servers it starts
    // share it.
    static const bool own_namespace =
        unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    (void)own_namespace;
    std::filesystem::create_directories(folder_);
    const std::string options = "size=" + std::string(size) + ",mode=0777";
    mounted_ = mount("tmpfs", folder_.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }

  // Writes a filler file until the disk is full, then gives back `leave` bytes of it.
  void fill(std::size_t leave) {
    const int fd = open(filler().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'F');
    off_t size = 0;
    for (;;) {
      const ssize_t n = write(fd, block.data(), block.size());
      if (n <= 0) break;
      size += n;
    }
    ASSERT_EQ(ftruncate(fd, size > static_cast<off_t>(leave) ? size - static_cast<off_t>(leave) : 0), 0);
    close(fd);
  }
  void free_space() { std::filesystem::remove(filler()); }

 private:
  std::filesystem::path filler() const { return folder_ / "filler"; }
  std::filesystem::path folder_;
  bool mounted_ = false;
};

inline std::string file_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace corvane::testing::faults
