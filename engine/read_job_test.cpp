/*
 * Checks the wording and status of save_read and check_output_file against real files in scratch
 * folders. No radio or port is involved: the RadioRead values are built by hand, and each expected
 * message is compared whole, except where its end is a reason that comes from elsewhere.
 */
#include "engine/read_job.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "system/testing/scratch_folder.hpp"

namespace radioprog {
namespace {

namespace fs = std::filesystem;

// What the run says after each kind of read, with the file there or not.
TEST(SaveRead, EachOutcomeNamesThePortAndWhatBecameOfTheFile) {
  // A table of five reads goes through save_read, each with a path that exists or one that does
  // not, because the message differs: "was not changed" for old.pers, "was not written" for
  // new.pers.
  const ScratchFolder scratch("readradio_save_test");
  const fs::path dir = scratch.path();
  const std::string existing = (dir / "old.pers").string();
  std::ofstream(existing) << "old";
  const std::string fresh = (dir / "new.pers").string();

  RadioRead suspect;
  suspect.downloaded = true;
  suspect.exchanges = 3;
  suspect.check = {DownloadFault::bad_character, 5, 'x', 0, 0, "character 6 is not a hex digit"};
  // Differs from `suspect` only in its exchanges, to cover "1 read" beside "3 reads".
  RadioRead once = suspect;
  once.exchanges = 1;
  RadioRead silent;
  silent.link = {LinkStatus::no_answer, "the radio did not answer"};
  RadioRead stopped;
  stopped.link = {LinkStatus::interrupted, "stopped"};
  RadioRead stalled;
  stalled.link = {LinkStatus::timed_out, "the radio stopped sending after 517 of 1024 characters"};

  const std::string where = "COM2 (/dev/x)";
  // Never cancelled, so the interrupted result in the table comes from the link status alone.
  const CancelToken cancel;
  const struct {
    const char* name;
    // A reference, so the reads declared above must outlive the table.
    const RadioRead& read;
    std::string path;
    JobStatus status;
    std::string message;
  } cases[] = {
      {"stopped, no file", stopped, fresh, JobStatus::interrupted,
       "while reading the radio on COM2 (/dev/x); " + fresh +
           " was not written (the radio is as it was)"},
      {"silent, a file", silent, existing, JobStatus::radio_failed,
       "COM2 (/dev/x): the radio did not answer; " + existing + " was not changed (" +
           link_failure_advice(LinkStatus::no_answer) + ")"},
      {"stops sending, a file", stalled, existing, JobStatus::radio_failed,
       "COM2 (/dev/x): the radio stopped sending after 517 of 1024 characters; " + existing +
           " was not changed (check the programming cable and try again)"},
      {"suspect in three reads, a file", suspect, existing, JobStatus::download_suspect,
       "what the radio on COM2 (/dev/x) sent did not check out in 3 reads (character 6 is not "
       "a hex digit); " +
           existing + " was not changed; what was read is saved in " + existing + ".suspect"},
      {"suspect in one read, no file", once, fresh, JobStatus::download_suspect,
       "what the radio on COM2 (/dev/x) sent did not check out in 1 read (character 6 is not a "
       "hex digit); " +
           fresh + " was not written; what was read is saved in " + fresh + ".suspect"},
  };
  for (const auto& c : cases) {
    const JobResult r = save_read(c.read, c.path, where, cancel);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.message, c.message) << c.name;
  }

  // The folder "none" is never made, so the .suspect file cannot be written either. The status
  // must stay download_suspect, with the second failure only added to the message.
  const std::string nowhere = (dir / "none" / "radio.pers").string();
  const JobResult suspect_nowhere = save_read(once, nowhere, where, cancel);
  EXPECT_EQ(suspect_nowhere.status, JobStatus::download_suspect);
  EXPECT_NE(suspect_nowhere.message.find("; " + nowhere + ".suspect cannot be written either: "),
            std::string::npos)
      << suspect_nowhere.message;
  fs::remove_all(dir);
}

// Tries a writable path, an empty one and one in a folder expected not to exist. The empty path
// must be reported as "(no file named)", so the message never shows a blank name.
TEST(SaveRead, AnOutputThatCannotBeWrittenIsRefusedFirst) {
  const ScratchFolder scratch("readradio_output_test");
  EXPECT_TRUE(check_output_file((scratch.path() / "radio.pers").string()).ok());
  const JobResult unnamed = check_output_file("");
  EXPECT_EQ(unnamed.status, JobStatus::file_problem);
  // rfind with position 0 matches only at the start, so this tests the prefix and leaves the
  // reason after it open.
  EXPECT_EQ(unnamed.message.rfind("cannot write (no file named): ", 0), 0u) << unnamed.message;
  const JobResult missing = check_output_file("/no/such/folder/radio.pers");
  EXPECT_EQ(missing.status, JobStatus::file_problem);
  EXPECT_EQ(missing.message.rfind("cannot write /no/such/folder/radio.pers: ", 0), 0u)
      << missing.message;
}

}  // namespace
}  // namespace radioprog
