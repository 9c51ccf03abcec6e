#include "cli/progress_display.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace radioprog {
namespace {

using P = LinkPhase;
using std::chrono::milliseconds;

TEST(ProgressLine, BarPercentAndTimeLeftAtTheLinesPace) {
  const struct {
    const char* why;
    LinkPhase phase;
    std::size_t done, total;
    const char* line;
  } cases[] = {
      {"a wake-up counts one second an attempt", P::waking, 0, 3,
       "Waking the radio           [........................]   0%  3 s left"},
      {"a third of the wake-up", P::waking, 1, 3,
       "Waking the radio           [########................]  33%  2 s left"},
      {"an answer completes the phase, with no time left", P::waking, 3, 3,
       "Waking the radio           [########################] 100%"},
      {"a short identification still shows a second left", P::identification, 1, 4,
       "Reading the identification [######..................]  25%  1 s left"},
      {"a 16-block load: 1152 characters at 120 a second", P::loading, 0, 1152,
       "Loading                    [........................]   0%  10 s left"},
      {"time left rounds up", P::loading, 72, 1152,
       "Loading                    [#.......................]   6%  9 s left"},
      {"a read-back of the long image", P::checking_load, 64, 4096,
       "Checking the load          [........................]   1%  34 s left"},
      {"a minute and more in minutes and seconds", P::reading, 0, 8400,
       "Reading the radio          [........................]   0%  1:10 left"},
      {"the bar fills in 24 steps, the percent in whole steps", P::reading, 2047, 4096,
       "Reading the radio          [###########.............]  49%  18 s left"},
      {"a report past the total shows the total", P::reading, 5000, 4096,
       "Reading the radio          [########################] 100%"},
      {"a phase with nothing to do is complete", P::loading, 0, 0,
       "Loading                    [########################] 100%"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(progress_line(c.phase, c.done, c.total), c.line) << c.why;
  }
}

TEST(ProgressLine, SecondsLeftAndTotalTime) {
  EXPECT_EQ(seconds_left(P::waking, 1, 3), 2u);
  EXPECT_EQ(seconds_left(P::reading, 0, 4096), 35u);  // 34.13 s, rounded up
  EXPECT_EQ(seconds_left(P::reading, 4080, 4096), 1u);
  EXPECT_EQ(seconds_left(P::reading, 4096, 4096), 0u);
  const struct {
    std::int64_t ms;
    const char* line;
  } totals[] = {
      {0, "Total time: 0.0 s"},       {949, "Total time: 0.9 s"},     {950, "Total time: 1.0 s"},
      {41'230, "Total time: 41.2 s"}, {59'949, "Total time: 59.9 s"}, {59'950, "Total time: 1:00"},
      {65'400, "Total time: 1:05"},   {-5, "Total time: 0.0 s"},
  };
  for (const auto& t : totals)
    EXPECT_EQ(total_time_line(milliseconds(t.ms)), t.line) << t.ms;
}

TEST(ProgressDisplay, OneLineAPhaseRewrittenInPlaceThenTheTotalTime) {
  std::ostringstream out;
  ProgressDisplay display(out, true);
  const LinkProgress report = display.callback();
  ASSERT_TRUE(report);
  report(0, 3, P::waking);
  report(3, 3, P::waking);
  report(0, 4, P::identification);
  report(1, 4, P::identification);
  report(1, 4, P::identification);  // the same line again is not written again
  report(4, 4, P::identification);
  display.end_line();
  display.end_line();  // a second end adds nothing
  report(0, 1152, P::loading);
  report(1152, 1152, P::loading);
  display.finish(milliseconds(12'345));
  // Each line is rewritten after a carriage return; a shorter line is padded with spaces to
  // clear what the longer one left.
  const auto rewritten = [](std::initializer_list<std::string> lines) {
    std::string text, before;
    for (const auto& line : lines) {
      text += "\r" + line +
              std::string(before.size() > line.size() ? before.size() - line.size() : 0, ' ');
      before = line;
    }
    return text;
  };
  const std::string expected =
      rewritten({progress_line(P::waking, 0, 3), progress_line(P::waking, 3, 3)}) + "\n" +
      rewritten({progress_line(P::identification, 0, 4), progress_line(P::identification, 1, 4),
                 progress_line(P::identification, 4, 4)}) +
      "\n" +
      rewritten({progress_line(P::loading, 0, 1152), progress_line(P::loading, 1152, 1152)}) +
      "\n" + "Total time: 12.3 s\n";
  EXPECT_EQ(out.str(), expected);
}

TEST(ProgressDisplay, ShowsNothingWhenOff) {
  std::ostringstream out;
  {
    ProgressDisplay display(out, false);
    EXPECT_FALSE(display.callback()) << "the link is not even called";
    display.end_line();
    display.finish(milliseconds(1000));
  }
  EXPECT_EQ(out.str(), "");
}

TEST(ProgressDisplay, AnOpenLineIsEndedWhenTheDisplayGoes) {
  std::ostringstream out;
  {
    ProgressDisplay display(out, true);
    display.callback()(1, 3, P::waking);
  }
  EXPECT_EQ(out.str(), "\r" + progress_line(P::waking, 1, 3) + "\n");
}

}  // namespace
}  // namespace radioprog
