// What a job tells the shop log of the radio it met, for the fleet: the digest of the image the
// radio holds (the same bytes a load sends and a read receives, so a file's stamp does not
// count), and whether the radio holds something else than its last checked load (drift).
#pragma once

#include <cstdint>
#include <string>

#include "format/radio_image.hpp"
#include "shoplog/job_store.hpp"

namespace radioprog {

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
