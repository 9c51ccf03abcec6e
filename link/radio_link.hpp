// The radio link protocol: wake the radio, read its identification, download its image as
// Hex text, upload an image in 32-byte blocks.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "format/hex_text.hpp"
#include "format/radio_id.hpp"
#include "line/serial_line.hpp"
#include "system/result.hpp"

namespace radioprog {

// What one run keeps of the link: the wake-up attempts (at most three "U" per run, however
// many exchanges) and the last character the wake-up received. Created once per run.
struct LinkState {
  std::uint16_t wake_attempts = 1;
  std::uint8_t last_reply = 0;
};

enum class LinkStatus {
  ok,
  no_answer,    // the radio did not answer "H" to the wake-up
  timed_out,    // the radio answered the wake-up, then stopped
  line_fault,   // the serial device failed (unplugged adapter, read error)
  interrupted,  // the user asked the program to stop; nothing more was sent
};

// One line for the technician in `message` when the status is not ok.
using LinkResult = Result<LinkStatus>;

// What a technician should check after a failed exchange, as a short sentence.
std::string link_failure_advice(LinkStatus status);

// The line for an exchange that failed on the port `where`: "<where>: <what went wrong>;
// <consequence> (<advice>)", where the consequence says what became of the file and the radio.
std::string link_failure_line(const std::string& where, const LinkResult& result,
                              const std::string& consequence);

// The phases of the link's exchanges, in the order a run meets them.
enum class LinkPhase {
  waking,          // the wake-up: done and total count its one-second attempts
  identification,  // the radio's four identification bytes
  loading,         // the upload: every character sent, "G120" and address included
  checking_load,   // the download of a read-back after a load
  reading,         // the download of a read
};

// Called now and then with the work done of the total in the phase: wake-up attempts, or
// characters on the line. It runs between characters, so it must be quick; it never draws.
using LinkProgress = std::function<void(std::size_t done, std::size_t total, LinkPhase phase)>;

// The characters on the line of a download and of an upload of the image of model code
// `model_index`, as the progress counts them: 1024 or 4096, and 72 a block ("G120", the
// address and the block's 64 characters).
std::size_t download_characters(std::uint8_t model_index);
std::size_t upload_characters(std::uint8_t model_index);

// How long the radio may stay silent once it has answered the wake-up.
inline constexpr std::int64_t link_silence_limit_ms = 5000;

// The wake-up. Where the radio's answer is looked for (before the first call, and a second
// after each), the latest character received is taken and every older one is discarded: a
// one-character port holds one character, a newer replacing the older, and a modern port's buffer
// must not let a character left over from an earlier exchange pass for the answer to a call sent
// now.
void wake_radio(SerialLine& line, LinkState& state, const LinkProgress& progress = {});

// Whether a radio is on the line, asked with one wake-up call at 300 baud and the second's wait
// after it, outside any run's budget of attempts: ok when the radio answers "H", no_answer when
// it sends nothing or something else, line_fault or interrupted when the exchange cannot be
// made. A character already waiting is left over from before the call, never its answer.
LinkResult probe_radio(SerialLine& line);
// The same probe; when the radio answers, `woken` is the link state of a run whose first call it
// answered, so that the exchanges that follow go on without waking it again (a bench radio is
// woken once, by the call that found it).
LinkResult probe_radio(SerialLine& line, LinkState& woken);

LinkResult read_radio_id(SerialLine& line, LinkState& state, RadioId& id,
                         const LinkProgress& progress = {});

// Fills characters 0-1023, or 0-4095 when the ninth character is "8"; `length` is set to the
// number of characters read. `phase` names the download in the progress reports.
LinkResult download_image(SerialLine& line, LinkState& state, HexText& text, std::size_t& length,
                          const LinkProgress& progress = {}, LinkPhase phase = LinkPhase::reading);

// Sends 16 blocks, or 64 for model code 2, then "G9".
LinkResult upload_image(SerialLine& line, LinkState& state, const HexText& text,
                        std::uint8_t model_index, const LinkProgress& progress = {});

}  // namespace radioprog
