// The load as a whole job, as writeradio runs it and any front end may: the file opened for
// update and checked, what the radio would not use as written told, the backup folder and the
// backup's name checked, the date stamped; with the port open, the radio read first (its model
// and band checked against the file, its programming kept in the backup folder), the
// identification read and the stamped file written back (only into the file as it was read),
// the upload, and the read-back check (a read that checks out, as any read, compared with what
// was sent). The job returns one result; nothing here prints.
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
#include "files/backup_folder.hpp"
#include "files/personality_file.hpp"
#include "format/personality.hpp"
#include "format/radio_image.hpp"
#include "line/serial_line.hpp"
#include "link/radio_link.hpp"
#include "link/read_back.hpp"

namespace radioprog {

struct LoadRequest {
  std::string path = {};    // the Personality file to load (and stamp)
  std::string backup = {};  // also save what the radio holds first as this file; empty: not
  // Read the radio before anything is sent: a radio of another model or band is refused, and
  // its programming is kept in `backup_folder`. Off, the radio is loaded unread (unless
  // `backup` is named, which reads it all the same).
  bool read_first = true;
  BackupFolder backup_folder = {};  // where the radio's programming is kept
  bool verify = true;               // read the radio back after the upload and compare
  // Each value the radio would not use as the file says it (check_intent) is a warning before
  // the port is opened; with `strict` the job ends there for them (not_loadable).
  bool strict = false;
  std::optional<std::tm> date = {};  // the date stamped; empty: the local date when it runs
  PortOpener open_port = {};         // the radio's port
  // The radio's identification when the caller has read it already (a bench run): a radio
  // refused before the load's own identification read keeps its copy, and its record, named by
  // it. The stamp takes the identification the load reads.
  std::optional<RadioId> radio_id = {};
  std::optional<int> bench_radio = {};  // the radio's number in a bench run, for its record
};

// Runs the load: file_problem, radio_failed, not_loadable, download_suspect, load_differs or
// interrupted, each with its line, or ok with "Loaded <path> into the radio on <port> and
// checked it." (without " and checked it" when not verified), followed by where the radio's
// programming from before is kept when it was read first.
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
// "the read-back did not check out (<why>); reading the radio again (1 of 2)"
std::string read_back_retry_notice(int retry, int retries, const DownloadCheck& why);

// The check after the backup read: the radio's model is its channel count (image byte 4) and
// its band the band code of image byte 1, both of the image it holds (`held`); a file for
// another model or band is not loaded, and the refusal names both. `kept` says where the
// radio's programming is saved ("b.pers"), for the refusal; empty: nowhere.
JobResult check_radio_fits(const RadioImage& held, const Personality& file,
                           const std::string& where, const std::string& path,
                           const std::string& kept);

class Load {
 public:
  explicit Load(std::string path) : path_(std::move(path)) {}

  // Opens the file for reading and writing (a file that cannot be written back is refused
  // before the radio is asked anything) and checks that the radio can take its record.
  JobResult open_file();

  // Before the radio is read for nothing: makes the backup folder ready (created when missing)
  // and refuses one that cannot be, and refuses a backup that cannot be written or that is
  // the file to load (saving it would replace that file under the load).
  JobResult prepare_backups(const BackupFolder& folder, const std::string& backup) const;

  // Refuses, before the radio is read for nothing, a backup that cannot be written and one
  // that is the file to load.
  JobResult check_backup_name(const std::string& backup) const;

  // The radio's identification as the caller read it, until identify() reads it.
  void know_radio_id(const RadioId& id) { radio_id_ = id; }

  // Writes the date of the load into the record (the file on disk changes in write_stamp()).
  void stamp_date(const std::tm& local_date);

  // Reads the radio (again while what it sends does not check out) and saves what it holds as
  // `backup` when one is named, as the read job would; a read that never checks out goes to
  // BACKUP.suspect, or without a backup into `folder`. Then checks that the file is for the
  // radio's model and band; a refusal first keeps the radio's programming in `folder`.
  JobResult back_up(RadioConnection& radio, const std::string& backup, const std::string& folder,
                    const RetryNotice& on_retry);

  // Reads the radio's identification and stamps it into the record.
  JobResult identify(RadioConnection& radio);

  // Keeps what the backup read brought in `folder`, named by the time, the radio's id (once
  // identify() has read it) and its model; nothing to do without a backup read.
  JobResult keep_backup(const std::string& folder);
  bool backup_pending() const { return backup_pending_; }

  // Writes the stamped record back in place, flushed to the disk, once it is sure that the
  // file is still the one read.
  JobResult write_stamp(const RadioConnection& radio);

  // Builds the image of the stamped record and sends it.
  JobResult upload(RadioConnection& radio);

  // Reads the radio back as a read does (the download checked, and made again while it does
  // not check out) and compares what it holds with the image sent: what checks out, or what
  // the radio is seen to hold so (RadioRead::held_so); anything else could not be checked.
  JobResult check(RadioConnection& radio, const RetryNotice& on_retry = {});

  const Personality& personality() const { return personality_; }
  // What the steps so far learnt, for the job's record.
  const std::optional<RadioId>& radio_id() const { return radio_id_; }
  int retries() const { return retries_; }
  const std::optional<ReadBackStatus>& read_back() const { return read_back_; }
  const ImageDifference& read_back_difference() const { return difference_; }
  const std::string& kept_backup() const { return kept_backup_; }
  // What the read before the load found in the radio; nothing when it was not read whole.
  std::optional<RadioImage> held_before() const {
    return held_read_ ? std::optional<RadioImage>(held_) : std::nullopt;
  }
  // The image sent, once reading it back found the radio holds it; nothing otherwise.
  std::optional<RadioImage> image_checked() const {
    return read_back_ == ReadBackStatus::same ? std::optional<RadioImage>(image_) : std::nullopt;
  }
  // The copy of what the radio held that this load kept: in the backup folder, else as the
  // backup file, else (a read that did not check out) the suspect file; empty: none.
  const std::string& copy_kept() const { return kept_backup_.empty() ? other_copy_ : kept_backup_; }

 private:
  JobResult interrupted(const RadioConnection& radio, const std::string& during,
                        const std::string& state) const;

  std::string path_;
  PersonalityFileUpdate file_;
  Personality personality_;
  RadioImage image_;  // as sent
  RadioImage held_;   // what the backup read found in the radio
  bool held_read_ = false;
  bool backup_pending_ = false;
  std::string kept_backup_;  // the copy of `held_` in the backup folder
  std::string other_copy_;   // the backup file, or the suspect file, saved
  std::optional<RadioId> radio_id_;
  int retries_ = 0;
  std::optional<ReadBackStatus> read_back_;
  ImageDifference difference_;
};

}  // namespace radioprog
