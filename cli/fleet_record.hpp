// What a job tells the shop log of the radio it met, for the fleet: the digest of the image the
// radio holds (the same bytes a load sends and a read receives, so a file's stamp does not
// count), and whether the radio holds something else than its last checked load (drift).
#pragma once

#include <cstdint>
#include <string>

#include "format/personality.hpp"
#include "format/radio_image.hpp"
#include "shoplog/job_store.hpp"

namespace radioprog {

// A model and a band as the shop log names them ("16 Channel Radio", "UHF 440 - 470").
std::string log_model_text(std::uint8_t model_index);
std::string log_band_text(std::uint8_t band_index);

// What the log would say a radio loaded with the Personality file `path` holds: its image's
// digest, model and band; nothing when the file cannot be read.
struct FilePlan {
  std::string image_sha256;
  std::string model;
  std::string band;
};
std::optional<FilePlan> plan_of_file(const std::string& path);
FilePlan plan_of_personality(const Personality& personality);

// The SHA-256 (64 hex digits) of the image's bytes on the link: 512 or 2048, as the model has.
std::string image_sha256(const RadioImage& image, std::uint8_t model_index);

// The image a load of the Personality file `path` sends; nothing when it cannot be read.
std::optional<RadioImage> image_of_file(const std::string& path);

// "holds something else than its load of 2027-01-04: 3 channels differ", when the radio
// `radio_id` (8 hex digits) holds `held`, and its last checked load in `store` put something
// else into it; empty when they are the same, or the log knows no checked load of it. The channel
// count is told when the file of that load is still as it was loaded.
std::string drift_text(JobStore& store, const std::string& radio_id, const RadioImage& held,
                       std::uint8_t model_index);

}  // namespace radioprog
