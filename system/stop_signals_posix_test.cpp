#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <optional>

#include "system/stop_signals.hpp"

namespace radioprog {
namespace {

// Each case runs in a child process of its own, since the handlers are the process's.
void raise_and_report(int signal_number, bool ignored_before) {
  if (ignored_before) signal(signal_number, SIG_IGN);
  CancelToken token;
  const StopSignals connected(token);
  if (token.cancelled()) std::_Exit(10);
  raise(signal_number);
  // Caught: the token holds the signal; ignored: the token stays as it was. Either way the
  // process lives.
  std::_Exit(token.signal_number() == (ignored_before ? 0 : signal_number) ? 0 : 11);
}

TEST(StopSignals, CaughtSignalsCancelTheTokenAndIgnoredOnesStayIgnored) {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    EXPECT_EXIT(raise_and_report(signal_number, false), ::testing::ExitedWithCode(0), "")
        << signal_number;
    EXPECT_EXIT(raise_and_report(signal_number, true), ::testing::ExitedWithCode(0), "")
        << signal_number << " ignored";
  }
}

void first_signal_counts() {
  CancelToken token;
  const StopSignals connected(token);
  raise(SIGHUP);
  raise(SIGTERM);
  std::_Exit(token.signal_number() == SIGHUP ? 0 : 1);
}

TEST(StopSignals, TheFirstSignalIsTheOneReported) {
  EXPECT_EXIT(first_signal_counts(), ::testing::ExitedWithCode(0), "");
}

// Once the run's connection has ended, a signal ends the program as it would without one.
void signal_after_the_run() {
  CancelToken token;
  std::optional<StopSignals> connected(std::in_place, token);
  connected.reset();
  raise(SIGTERM);
  std::_Exit(0);
}

TEST(StopSignals, AfterTheConnectionEndsASignalKillsTheDefaultWay) {
  EXPECT_EXIT(signal_after_the_run(), ::testing::KilledBySignal(SIGTERM), "");
}

TEST(StopSignals, Names) {
  EXPECT_EQ(stop_signal_name(SIGINT), "SIGINT");
  EXPECT_EQ(stop_signal_name(SIGTERM), "SIGTERM");
  EXPECT_EQ(stop_signal_name(SIGHUP), "SIGHUP");
  EXPECT_EQ(stop_signal_name(SIGQUIT), "SIGQUIT");
  EXPECT_EQ(stop_signal_name(SIGUSR1), "signal " + std::to_string(SIGUSR1));
}

}  // namespace
}  // namespace radioprog
