// The steps of a load, in the order writeradio takes them: the file opened for update and
// checked, the backup's name checked, the date stamped; with the port open, the backup read and
// the model check, the identification read and the stamped file written back, the upload, and
// the read-back check. Each step returns how the run goes on (ok) or ends (the status that is
// the exit code, and the one line to print); nothing here prints.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "cli/run_result.hpp"
#include "engine/radio_read.hpp"
#include "files/personality_file.hpp"
#include "format/personality.hpp"
#include "format/radio_image.hpp"
#include "line/serial_line.hpp"
#include "link/radio_link.hpp"

namespace radioprog {

// The radio on its open port, for the steps that talk to it.
struct RadioConnection {
  SerialLine& line;
  LinkState& link;
  std::string where;      // the port's label, "COM1 (/dev/ttyS0)"
  LinkProgress progress;  // told of every exchange's progress; may be empty
};

// "the backup read did not check out (<why>); reading the radio again (1 of 2)"
std::string backup_retry_notice(int retry, int retries, const DownloadCheck& why);

// The model check after the backup: the radio's model is its channel count, byte 4 of the
// image it holds (`held`), and a file for another model (`file_model`) is not loaded.
RunResult check_radio_model(const RadioImage& held, std::uint8_t file_model,
                            const std::string& where, const std::string& path,
                            const std::string& backup);

class Load {
 public:
  explicit Load(std::string path) : path_(std::move(path)) {}

  // Opens the file for reading and writing (a file that cannot be written back is refused
  // before the radio is asked anything) and checks that the radio can take its record.
  RunResult open_file();

  // Refuses, before the radio is read for nothing, a backup that cannot be written and one
  // that is the file to load (saving it would replace that file under the load).
  RunResult check_backup_name(const std::string& backup) const;

  // Writes the date of the load into the record (the file on disk changes in stamp()).
  void stamp_date(const std::tm& local_date);

  // Reads the radio and saves what it holds as `backup`, as readradio would, then checks that
  // the file is for the radio's model.
  RunResult back_up(RadioConnection& radio, const std::string& backup, const RetryNotice& on_retry);

  // Reads the radio's identification, stamps it into the record and writes the record back in
  // place, flushed to the disk.
  RunResult stamp(RadioConnection& radio);

  // Builds the image of the stamped record and sends it.
  RunResult upload(RadioConnection& radio);

  // Reads the radio back and compares what it holds with the image sent.
  RunResult check(RadioConnection& radio) const;

  const Personality& personality() const { return personality_; }

 private:
  RunResult interrupted(const RadioConnection& radio, const std::string& during,
                        const std::string& state) const;

  std::string path_;
  PersonalityFileUpdate file_;
  Personality personality_;
  RadioImage image_;  // as sent
};

}  // namespace radioprog
