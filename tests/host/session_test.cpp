/*
 * Checks session values on their own: text, flag and date values surviving serialize_session and
 * deserialize_session unchanged, reads of keys never set and in another case, the memory store's
 * inactivity expiry, and the length and spread of new session ids.
 */
#include "host/session.h"

#include <gtest/gtest.h>

#include <thread>

namespace corvane::host {
namespace {

TEST(Session, ValuesKeepTheirKindsThroughTheDatabaseForm) {
  SessionValues values;
  // Tab, newline and backslash in one text value check that characters which could break up the
  // stored form come back as they went in.
  values["PersonID"] = std::string("{A}\tline\nbreak\\");
  values["UserIsAppAdmin"] = true;
  values["ThisLogon"] = data::DateTime::from_parts(2009, 3, 5, 23, 59, 50);
  SessionValues back = deserialize_session(serialize_session(values));
  EXPECT_EQ(back, values);
}

TEST(Session, ReadsAreEmptyForValuesNeverSetAndKeysIgnoreCase) {
  // An empty session: reads of absent keys give empty text and a false flag rather than failing.
  Session session("id", {});
  EXPECT_TRUE(session.empty("PersonID"));
  EXPECT_FALSE(session.flag("UserIsAppAdmin"));
  session.set("PersonID", std::string("{X}"));
  EXPECT_EQ(session.text("personid"), "{X}");
  EXPECT_TRUE(session.changed());
}

TEST(MemorySessionStore, ExpiresAfterTheInactivityTime) {
  MemorySessionStore store(std::chrono::seconds(1));
  store.create("a", {{"PersonID", std::string("{X}")}});
  ASSERT_TRUE(store.load("a"));
  // 1100 ms is past the one-second timeout, so the load finds the session expired.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_FALSE(store.load("a"));
  EXPECT_FALSE(store.load("unknown"));
}

TEST(SessionId, RandomAndLongEnough) {
  std::string a = new_session_id(), b = new_session_id();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace corvane::host
