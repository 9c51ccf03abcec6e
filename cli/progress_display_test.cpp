/*
 * Checks the progress text at two levels. The pure functions (progress_line, seconds_left,
 * total_time_line, load_plan) are compared with literal text and numbers worked out by hand, and
 * the ProgressDisplay tests write to a string stream and read back what reached it, carriage
 * returns and clearing spaces included. The display is driven through its callback, as the link
 * would drive it, with reports of done, total and phase. The closing tests build their expected
 * output with progress_line itself, so they rest on the literal lines checked first.
 */
#include "cli/progress_display.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace radioprog {
namespace {

using P = LinkPhase;
using std::chrono::milliseconds;

// The name is padded to 26 characters, the length of the longest one, so the bars start in the
// same column. Bar and percent round down while the time rounds up: 72 of 1152 is 1.5 steps and
// 6.25 %, shown as 1 and 6 %, and the 1080 characters left take 9 s. With 2047 of 4096 the bar has
// 11 steps (11.99) and the percent is 49 (49.98), so neither shows half before it is reached.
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

// The time left reaches 0 only when nothing is left: the last 16 characters take 0.13 s and still
// count as 1.
TEST(ProgressLine, SecondsLeftAndTotalTime) {
  EXPECT_EQ(seconds_left(P::waking, 1, 3), 2u);
  EXPECT_EQ(seconds_left(P::reading, 0, 4096), 35u);  // 34.13 s, rounded up
  EXPECT_EQ(seconds_left(P::reading, 4080, 4096), 1u);
  EXPECT_EQ(seconds_left(P::reading, 4096, 4096), 0u);
  // Tenths round to the nearest, so 949 ms is 0.9 and 950 ms is 1.0. The change to minutes follows
  // the rounded value: 59'950 would read 60.0 s and is shown as 1:00 instead. A negative duration
  // counts as zero.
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

// The phases are added up before the one rounding at the end. The identification, load and check
// are 2180 characters, 18.17 s, shown as 19; rounded one by one they would give 1 + 10 + 9 = 20. A
// wake-up adds its attempts as whole seconds: 3 + 2176 / 120 = 21.13, shown as 22.
TEST(ProgressLine, TheTimeLeftIsTheWholeJobsWhenTheLaterPhasesAreKnown) {
  const std::vector<PlannedPhase> load_and_check = {{P::loading, 1152}, {P::checking_load, 1024}};
  const std::vector<PlannedPhase> check = {{P::checking_load, 1024}};
  const struct {
    const char* why;
    LinkPhase phase;
    std::size_t done, total;
    std::vector<PlannedPhase> later;
    // The percent is part of the expected ending, with its padding to three digits, so a time with
    // extra digits in front of it cannot pass.
    const char* time;  // what the line ends with
  } cases[] = {
      {"the identification before the load and the check: 4 + 1152 + 1024 characters",
       P::identification, 0, 4, load_and_check, "  0%  19 s left"},
      {"half the load, then the check: 576 + 1024 characters", P::loading, 576, 1152, check,
       " 50%  14 s left"},
      {"a wake-up's attempts count in seconds, before the characters", P::waking, 0, 3,
       load_and_check, "  0%  22 s left"},
      {"a finished phase shows no time, however much is left of the job", P::loading, 1152, 1152,
       check, "100%"},
      {"nothing planned: the phase alone", P::loading, 576, 1152, {}, " 50%  5 s left"},
      {"past a minute",
       P::reading,
       0,
       4096,
       {{P::identification, 4}, {P::loading, 4608}},
       "  0%  1:13 left"},
  };
  for (const auto& c : cases) {
    const std::string line = progress_line(c.phase, c.done, c.total, c.later);
    const std::string time = c.time;
    // Stops the test on a line that is too short, because the unsigned subtraction below would
    // wrap and substr would throw.
    ASSERT_GE(line.size(), time.size()) << c.why;
    EXPECT_EQ(line.substr(line.size() - time.size()), time) << c.why << ": " << line;
  }
}

// The full line for half a load is 68 characters, and at 69 columns the bar already gives up a
// step. At 50 columns the longest name with its percent and time takes 41 characters, which leaves
// room for 5 steps at most, and no bar is drawn. At 40 columns those 41 no longer fit, so "left"
// goes and 36 remain. Once the name is gone, the percent loses its padding too.
TEST(ProgressLine, FitsTheTerminalsWidthShortOfTheLastColumn) {
  const struct {
    const char* why;
    LinkPhase phase;
    std::size_t done, total, columns;
    const char* line;
  } cases[] = {
      {"wide enough: as always", P::loading, 576, 1152, 70,
       "Loading                    [############............]  50%  5 s left"},
      {"one column less: the bar narrows", P::loading, 576, 1152, 69,
       "Loading                    [###########............]  50%  5 s left"},
      {"50 columns: the padding goes, the bar stays", P::loading, 576, 1152, 50,
       "Loading [###########............]  50%  5 s left"},
      {"the bar keeps its width when the time is gone", P::loading, 1152, 1152, 50,
       "Loading [#######################] 100%"},
      {"the longest name at 50 columns: no room for a bar", P::identification, 1, 4, 50,
       "Reading the identification  25%  1 s left"},
      {"no room for the word left", P::identification, 1, 4, 40,
       "Reading the identification  25%  1 s"},
      {"the percent and the time alone", P::checking_load, 0, 4096, 20, "0%  35 s"},
      {"a tiny terminal", P::checking_load, 0, 4096, 6, "0%"},
      {"0 columns: no width known", P::loading, 0, 1152, 0,
       "Loading                    [........................]   0%  10 s left"},
  };
  for (const auto& c : cases) {
    const std::string line = progress_line(c.phase, c.done, c.total, {}, c.columns);
    EXPECT_EQ(line, c.line) << c.why;
    // A width of 0 means no limit, so there is nothing to compare the length with.
    if (c.columns > 0) {
      EXPECT_LT(line.size(), c.columns) << c.why;
    }
  }
  // Every phase, at every step and width from 10 to 80, stays short of the last column.
  for (std::size_t columns = 10; columns <= 80; ++columns) {
    for (const LinkPhase phase :
         {P::waking, P::identification, P::loading, P::checking_load, P::reading}) {
      // Steps of 512 include both ends, 0 and 4096, so the line without a time is tried as well.
      // For a wake-up the total of 4096 means as many seconds, which with the later load gives
      // 4135 s at the start and so a longer time text than the other phases have.
      for (std::size_t done = 0; done <= 4096; done += 512) {
        EXPECT_LT(progress_line(phase, done, 4096, {{P::loading, 4608}}, columns).size(), columns)
            << phase_name(phase) << " " << done << " at " << columns;
      }
    }
  }
}

TEST(LoadPlan, TheBackupReadTheIdentificationTheUploadAndTheCheck) {
  // PlannedPhase declares no comparison of its own, so the plan is turned into pairs, which
  // compare by value and in order.
  const auto phases = [](const std::vector<PlannedPhase>& plan) {
    std::vector<std::pair<LinkPhase, std::size_t>> list;
    for (const auto& p : plan)
      list.emplace_back(p.phase, p.total);
    return list;
  };
  using List = std::vector<std::pair<LinkPhase, std::size_t>>;
  // An upload is longer than its read-back by an eighth: 1152 against 1024 here, 4608 against 4096
  // for model 2. The time left depends on these totals being the ones the link reports.
  EXPECT_EQ(phases(load_plan(1, true, true)), (List{{P::reading, 1024},
                                                    {P::identification, 4},
                                                    {P::loading, 1152},
                                                    {P::checking_load, 1024}}));
  EXPECT_EQ(phases(load_plan(2, false, true)),
            (List{{P::identification, 4}, {P::loading, 4608}, {P::checking_load, 4096}}));
  EXPECT_EQ(phases(load_plan(3, false, false)), (List{{P::identification, 4}, {P::loading, 1152}}));
}

// The time left on each line, as a run with a backup goes: the job's rest, a retry of the backup
// read (not in the plan) counting what is still planned, the check last; each line as wide as
// the terminal is at the moment.
TEST(ProgressDisplay, CountsThePlannedPhasesStillAheadAndFitsTheWidthOfTheMoment) {
  std::ostringstream out;
  std::size_t columns = 0;
  // The width is read through a reference, so each step below can change the terminal's size
  // between two reports.
  ProgressDisplay display(out, true, [&] { return columns; });
  display.plan(load_plan(1, true, true));  // 1024 + 4 + 1152 + 1024 characters
  const LinkProgress report = display.callback();
  const struct {
    LinkPhase phase;
    std::size_t done, total, columns;
    const char* ends_with;
  } steps[] = {
      {P::waking, 0, 3, 0, "  0%  30 s left"},  // 3 attempts and 3204 characters
      {P::reading, 0, 1024, 0, "  0%  27 s left"},
      {P::reading, 512, 1024, 0, " 50%  23 s left"},
      {P::reading, 0, 1024, 0, "  0%  27 s left"},  // a retry: the same again
      {P::identification, 0, 4, 0, "  0%  19 s left"},
      {P::loading, 0, 1152, 0, "  0%  19 s left"},
      {P::checking_load, 0, 1024, 0, "  0%  9 s left"},
      {P::checking_load, 512, 1024, 40, " 50%  5 s left"},
  };
  for (const auto& step : steps) {
    // Set before the report, because the display asks for the width while it draws.
    columns = step.columns;
    report(step.done, step.total, step.phase);
    const std::string text = out.str();
    // The text after the last carriage return is what the terminal shows now. Its trailing spaces
    // only clear the longer line before, so they are dropped before the ending is compared.
    std::string line = text.substr(text.rfind('\r') + 1);
    while (!line.empty() && line.back() == ' ')
      line.pop_back();
    const std::string end = step.ends_with;
    ASSERT_GE(line.size(), end.size()) << line;
    EXPECT_EQ(line.substr(line.size() - end.size()), end) << phase_name(step.phase) << ": " << line;
    // Measured with the clearing spaces. The line before was drawn without a limit and is 68
    // characters long, so padding to its full length would run past the 40 columns and wrap.
    if (step.columns > 0) {
      EXPECT_LT(text.size() - text.rfind('\r') - 1, step.columns)
          << "the line and the spaces that clear the one before: " << line;
    }
  }
}

// A bench run plans each radio's load afresh: the second radio's time left is a whole load's
// again, not what was left after the first one's last phase.
TEST(ProgressDisplay, ANewPlanStartsFromItsFirstPhase) {
  std::ostringstream out;
  ProgressDisplay display(out, true);
  const LinkProgress report = display.callback();
  for (int radio = 1; radio <= 2; ++radio) {
    display.plan(load_plan(1, true, true));
    report(0, 1024, P::reading);
    const std::string text = out.str();
    // Compares the very end of the output, which works because a line opened afresh has no
    // clearing spaces after it.
    EXPECT_EQ(text.substr(text.size() - std::string("  0%  27 s left").size()), "  0%  27 s left")
        << "radio " << radio;
    // Reaching the check uses up the whole plan. If plan() did not go back to the first phase, the
    // second radio's backup read would count alone: 1024 / 120, shown as 9 s instead of 27.
    report(1024, 1024, P::checking_load);
    display.end_line();
  }
}

TEST(ProgressDisplay, OneLineAPhaseRewrittenInPlaceThenTheTotalTime) {
  std::ostringstream out;
  ProgressDisplay display(out, true);
  const LinkProgress report = display.callback();
  // Calling an empty std::function throws, so the test stops here if the callback is missing.
  ASSERT_TRUE(report);
  report(0, 3, P::waking);
  report(3, 3, P::waking);
  // No end_line() comes before this report: the change of phase has to end the wake-up's line by
  // itself.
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
  // The display has neither a plan nor a width, which is why progress_line is called with its
  // defaults here.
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
    // The inner scope makes the destructor run before the output is checked, so it too must write
    // nothing.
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
    // The line is left open on purpose, as when a job fails halfway; the newline expected below
    // can come only from the destructor.
    display.callback()(1, 3, P::waking);
  }
  EXPECT_EQ(out.str(), "\r" + progress_line(P::waking, 1, 3) + "\n");
}

}  // namespace
}  // namespace radioprog
