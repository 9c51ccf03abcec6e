#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>

#include "system/stop_signals.hpp"

namespace radioprog {
namespace {

// Each case runs in a child process of its own, since the handlers and the flag are the
// process's.
void raise_and_report(int signal_number, bool ignored_before) {
  if (ignored_before) signal(signal_number, SIG_IGN);
  catch_stop_signals();
  if (stop_signal() != 0) std::_Exit(10);
  raise(signal_number);
  // Caught: the flag holds the signal; ignored: the flag stays 0. Either way the process lives.
  std::_Exit(stop_signal() == (ignored_before ? 0 : signal_number) ? 0 : 11);
}

TEST(StopSignals, CaughtSignalsSetTheFlagAndIgnoredOnesStayIgnored) {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    EXPECT_EXIT(raise_and_report(signal_number, false), ::testing::ExitedWithCode(0), "")
        << signal_number;
    EXPECT_EXIT(raise_and_report(signal_number, true), ::testing::ExitedWithCode(0), "")
        << signal_number << " ignored";
  }
}

void first_signal_counts() {
  catch_stop_signals();
  raise(SIGHUP);
  raise(SIGTERM);
  std::_Exit(stop_signal() == SIGHUP ? 0 : 1);
}

TEST(StopSignals, TheFirstSignalIsTheOneReported) {
  EXPECT_EXIT(first_signal_counts(), ::testing::ExitedWithCode(0), "");
}

TEST(StopSignals, Names) {
  EXPECT_EQ(stop_signal_name(SIGINT), "SIGINT");
  EXPECT_EQ(stop_signal_name(SIGTERM), "SIGTERM");
  EXPECT_EQ(stop_signal_name(SIGHUP), "SIGHUP");
  EXPECT_EQ(stop_signal_name(SIGUSR1), "signal " + std::to_string(SIGUSR1));
}

}  // namespace
}  // namespace radioprog
