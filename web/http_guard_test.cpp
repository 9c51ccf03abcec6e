/*
 * Checks each request rule separately with literal header values, covering accepted forms and near
 * misses.
 */
#include "web/http_guard.hpp"

#include <gtest/gtest.h>

namespace radioprog {
namespace {

// Matching is on the whole string, so a missing port, a suffix after it, a leading zero in it or
// capitals in the name are all refused.
TEST(HttpGuard, OnlyTheLoopbackNamesWithTheServersPortAreItsHost) {
  struct Case {
    const char* host;
    bool allowed;
  };
  for (const Case& c :
       {Case{"127.0.0.1:8080", true}, Case{"[::1]:8080", true}, Case{"localhost:8080", true},
        Case{"127.0.0.1", false}, Case{"127.0.0.1:80", false},
        Case{"127.0.0.1:8080.evil.example", false}, Case{"evil.example:8080", false},
        Case{"127.0.0.2:8080", false}, Case{"LOCALHOST:8080", false}, Case{"", false},
        Case{"127.0.0.1:08080", false}}) {
    EXPECT_EQ(host_allowed(c.host, 8080), c.allowed) << c.host;
  }
}

TEST(HttpGuard, AChangeMustComeFromThePagesOwnOrigin) {
  EXPECT_TRUE(origin_allowed("http://127.0.0.1:8080", "127.0.0.1:8080"));
  EXPECT_TRUE(origin_allowed("http://[::1]:8080", "[::1]:8080"));
  EXPECT_FALSE(origin_allowed("", "127.0.0.1:8080"));
  EXPECT_FALSE(origin_allowed("null", "127.0.0.1:8080"));
  EXPECT_FALSE(origin_allowed("https://127.0.0.1:8080", "127.0.0.1:8080"));
  EXPECT_FALSE(origin_allowed("http://localhost:8080", "127.0.0.1:8080"));
  EXPECT_FALSE(origin_allowed("http://127.0.0.1:8080", ""));
  EXPECT_FALSE(changes_state("GET"));
  EXPECT_FALSE(changes_state("HEAD"));
  for (const char* method : {"POST", "PUT", "DELETE", "PATCH", "OPTIONS"})
    EXPECT_TRUE(changes_state(method)) << method;
}

// A token one character short, one too long or differing in its last character fails; "e" against
// "d" leaves a single bit set in differ, which is enough.
TEST(HttpGuard, OnlyTheWholeTokenMatches) {
  EXPECT_TRUE(token_matches("0123abcd", "0123abcd"));
  EXPECT_FALSE(token_matches("0123abc", "0123abcd"));
  EXPECT_FALSE(token_matches("0123abcd0", "0123abcd"));
  EXPECT_FALSE(token_matches("0123abce", "0123abcd"));
  EXPECT_FALSE(token_matches("", ""));
}

}  // namespace
}  // namespace radioprog
