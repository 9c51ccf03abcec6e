// The load as a whole job, as writeradio runs it and any front end may: the file opened for
// update and checked, what the radio would not use as written told, the backup's name checked, the
// date stamped; with the port open, the backup read and the model check, the identification read
// and the stamped file written back, the upload, and the read-back check. The job returns one
// result; nothing here prints.
//
// The steps are also there one by one (Load), each returning how the job goes on (ok) or ends.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "engine/job.hpp"
#include "engine/radio_read.hpp"
#include "engine/site_port.hpp"
#include "files/personality_file.hpp"
#include "format/personality.hpp"
#include "format/radio_image.hpp"
#include "line/serial_line.hpp"
#include "link/radio_link.hpp"
#include "link/read_back.hpp"

namespace radioprog {

struct LoadRequest {
  std::string path = {};    // the Personality file to load (and stamp)
  std::string backup = {};  // where to save what the radio holds first; empty: none
  bool verify = true;       // read the radio back after the upload and compare
  // Each value the radio would not use as the file says it (check_intent) is a warning before
  // the port is opened; with `strict` the job ends there for them (not_loadable).
  bool strict = false;
  std::optional<std::tm> date = {};  // the date stamped; empty: the local date when it runs
  PortOpener open_port = {};         // the radio's port
};

// Runs the load: file_problem, radio_failed, not_loadable, download_suspect, load_differs or
// interrupted, each with its line, or ok with "Loaded <path> into the radio on <port> and
// checked it." (without " and checked it" when not verified).
JobResult run_load(const LoadRequest& request, const JobContext& context);

// The radio on its open port, for the steps that talk to it.
struct RadioConnection {
  SerialLine& line;
  LinkState& link;
  std::string where;           // the port's label, "COM1 (/dev/ttyS0)"
  const CancelToken& cancel;   // the job's
  LinkProgress progress = {};  // told of every exchange's progress; may be empty
};

// "the backup read did not check out (<why>); reading the radio again (1 of 2)"
std::string backup_retry_notice(int retry, int retries, const DownloadCheck& why);

// The model check after the backup: the radio's model is its channel count, byte 4 of the
// image it holds (`held`), and a file for another model (`file_model`) is not loaded.
JobResult check_radio_model(const RadioImage& held, std::uint8_t file_model,
                            const std::string& where, const std::string& path,
                            const std::string& backup);

class Load {
 public:
  explicit Load(std::string path) : path_(std::move(path)) {}

  // Opens the file for reading and writing (a file that cannot be written back is refused
  // before the radio is asked anything) and checks that the radio can take its record.
  JobResult open_file();

  // Refuses, before the radio is read for nothing, a backup that cannot be written and one
  // that is the file to load (saving it would replace that file under the load).
  JobResult check_backup_name(const std::string& backup) const;

  // Writes the date of the load into the record (the file on disk changes in stamp()).
  void stamp_date(const std::tm& local_date);

  // Reads the radio and saves what it holds as `backup`, as the read job would, then checks
  // that the file is for the radio's model.
  JobResult back_up(RadioConnection& radio, const std::string& backup, const RetryNotice& on_retry);

  // Reads the radio's identification, stamps it into the record and writes the record back in
  // place, flushed to the disk.
  JobResult stamp(RadioConnection& radio);

  // Builds the image of the stamped record and sends it.
  JobResult upload(RadioConnection& radio);

  // Reads the radio back and compares what it holds with the image sent.
  JobResult check(RadioConnection& radio);

  const Personality& personality() const { return personality_; }
  // What the steps so far learnt, for the job's record.
  const std::optional<RadioId>& radio_id() const { return radio_id_; }
  int backup_retries() const { return backup_retries_; }
  const std::optional<ReadBackStatus>& read_back() const { return read_back_; }
  const ImageDifference& read_back_difference() const { return difference_; }

 private:
  JobResult interrupted(const RadioConnection& radio, const std::string& during,
                        const std::string& state) const;

  std::string path_;
  PersonalityFileUpdate file_;
  Personality personality_;
  RadioImage image_;  // as sent
  std::optional<RadioId> radio_id_;
  int backup_retries_ = 0;
  std::optional<ReadBackStatus> read_back_;
  ImageDifference difference_;
};

}  // namespace radioprog
