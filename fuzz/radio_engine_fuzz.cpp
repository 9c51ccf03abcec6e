// The simulated radio's protocol engine takes any characters at any line setting, and hang-ups
// at any point, without a fault.
//
// The first byte chooses the model and the faults; after it, each pair of bytes is one event:
// the first says at which line setting the character came (or that the PC hung up, or that
// the radio's answers are to be taken), the second is the character.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "radiosim/pty.hpp"
#include "radiosim/radio_engine.hpp"
#include "radiosim/radio_memory.hpp"

namespace {

using namespace radioprog;

ObservedLine line_at(int baud, std::string not_raw = {}) {
  ObservedLine line;
  line.baud = baud;
  line.not_raw = std::move(not_raw);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static constexpr std::array<int, 4> models = {2, 4, 16, 128};
  const int channels = models[data[0] & 3];
  RadioFaults faults;
  faults.silent = (data[0] & 0x04) != 0;
  faults.answer_wake_call = 1 + ((data[0] >> 3) & 3);
  if ((data[0] & 0x20) != 0) faults.stop_after = data[0] >> 6;
  faults.noise_every = (data[0] & 0x40) != 0 ? 7 : 0;
  faults.bad_checksum = (data[0] & 0x80) != 0;
  RadioEngine engine(fresh_radio_image(channels), memory_size_for_channels(channels),
                     default_radio_id, faults);

  const std::array<ObservedLine, 6> settings = {
      line_at(300), line_at(1200),        line_at(9600),
      line_at(0),   line_at(300, "echo"), line_at(1200, "CR/NL translation"),
  };
  for (std::size_t i = 1; i + 1 < size; i += 2) {
    const std::uint8_t how = data[i];
    const std::uint8_t c = data[i + 1];
    if (how == 0xFF) {
      engine.hang_up();
    } else if (how == 0xFE) {
      while (engine.next_output()) {
      }
    } else {
      // The setting before the character and the one when it was read.
      const std::array<ObservedLine, 2> seen = {
          settings[how % settings.size()], settings[(how / settings.size()) % settings.size()]};
      engine.receive(c, std::span<const ObservedLine>(seen));
    }
    (void)engine.take_events();
    (void)engine.take_completed_upload();
  }
  while (engine.next_output()) {
  }
  return 0;
}
