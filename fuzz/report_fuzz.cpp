// The report of any 3218-byte record: every field value, code and tone prints without a fault.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_input.hpp"
#include "text/report.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace radioprog;
  const Personality p = fuzzing::personality_from_input(data, size);
  const std::string report = render_report(p, "fuzz.pers");
  if (report.empty()) __builtin_trap();
  return 0;
}
