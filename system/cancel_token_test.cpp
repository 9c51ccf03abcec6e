/*
 * Puts tokens through no, one or two stop requests and reads back whether they are cancelled and
 * by which signal. The table covers the order of requests on one token; the last test cancels from
 * another thread, which is joined before the reads.
 */
#include "system/cancel_token.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace radioprog {
namespace {

TEST(CancelToken, TheFirstReasonStays) {
  const struct {
    const char* name;
    int first;   // 0: cancel() without a signal
    int second;  // -1: no second call
    int signal_number;
  } cases[] = {
      {"a signal", 15, -1, 15},
      {"without a signal", 0, -1, 0},
      {"a signal, then another", 1, 2, 1},
      {"without a signal, then a signal", 0, 2, 0},
      {"a signal, then a stop without one", 2, 0, 2},
  };
  for (const auto& c : cases) {
    CancelToken token;
    EXPECT_FALSE(token.cancelled()) << c.name;
    for (const int reason : {c.first, c.second}) {
      if (reason > 0) token.cancel_for_signal(reason);
      // A second value of -1 matches neither branch, so that row makes one request. For 0 then 2,
      // cancel() has already stored -1, the signal's exchange finds no 0 to replace, and
      // signal_number() stays 0.
      if (reason == 0) token.cancel();
    }
    EXPECT_TRUE(token.cancelled()) << c.name;
    EXPECT_EQ(token.signal_number(), c.signal_number) << c.name;
  }
}

TEST(CancelToken, TokensAreIndependentAndSeenAcrossThreads) {
  CancelToken cancelled;
  const CancelToken untouched;
  std::thread([&] { cancelled.cancel_for_signal(2); }).join();
  EXPECT_TRUE(cancelled.cancelled());
  EXPECT_EQ(cancelled.signal_number(), 2);
  EXPECT_FALSE(untouched.cancelled());
}

}  // namespace
}  // namespace radioprog
