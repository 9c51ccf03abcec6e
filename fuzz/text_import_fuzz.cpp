// Fuzzes the text form's import: any text either imports or is refused with its problems,
// never crashes; whatever imports must export and import again to the same 3218 bytes, and
// export to the same text a second time. Looking a value's place up in any text never faults.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "text/text_form.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)radioprog::value_place(text, "channels.mode_1", "1", "tx");
  const radioprog::TextImport first = radioprog::import_text(text);
  if (!first.ok()) return 0;
  const std::string exported = radioprog::export_text(first.personality);
  const radioprog::TextImport second = radioprog::import_text(exported);
  if (!second.ok() || second.personality.bytes() != first.personality.bytes()) std::abort();
  if (radioprog::export_text(second.personality) != exported) std::abort();
  return 0;
}
