// The personality as the editor page shows it, and the page's form back into a personality.
//
// The form is the text form's list of values (text/text_form.hpp), one entry a value, in the
// text form's order and with its keys, as JSON: what the text form can say, the page can show,
// and what the page sends back is read by the same importer as `perstool import`, then checked
// by the same checks as `perstool check`: the loadable check (what no radio can take, which
// refuses the save) and the check of intent (what the radio would do otherwise than written: a
// frequency off its raster or outside its band, a code not carried; a warning). Squelch codes are
// shown as the report prints them ("100.0", "023", "I47", "-") with their STE and 6.25 kHz flags
// beside them.
//
// Each finding is tied to the entry it is about, so that the page shows it beside the field:
// a problem of the text by the place the importer names, a finding of the loadable check by
// the channel or tone table it names.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "format/personality.hpp"

namespace radioprog {

// {"model": code, "band": code, "channels": count, "modes": count, "entries": [...]}, each entry
// {"section", "item", "key", "field", "type", "value"}; type is "string", "number" (the value
// as written), "bool", "numbers" (an array of those), "squelch" ({"code", "ste", "step_6k25"})
// or "raw" (the field's bytes in hex, for a value no readable key carries).
nlohmann::json editor_form(const Personality& p);

// "tone 100.0" -> "100.0", "digital 023" -> "023", "inverted 047" -> "I47", "none" -> "-";
// and back. A code that is none of these goes back as it is, for the importer to name.
std::string squelch_code_of_text(std::string_view kind_and_value);
std::string squelch_text_of_code(std::string_view code);

struct FormCheck {
  bool malformed = false;  // the form is not one the page makes (a wrong shape, a bad key)
  std::string error;       // for malformed
  std::string text;        // the text form made of the entries
  std::optional<Personality> personality;  // when the text imports
  // [{"entry": index or -1, "field", "message", "kind": "text" | "loadable" | "intent",
  // "blocking"}]: the text's problems, or the loadable check's then the check of intent's.
  nlohmann::json findings = nlohmann::json::array();
  // No finding that refuses the save (a warning of the check of intent does not).
  bool can_save() const {
    if (malformed || !personality) return false;
    for (const auto& f : findings)
      if (f.value("blocking", true)) return false;
    return true;
  }
};

// Builds the text form of the page's entries, imports it and checks the personality.
FormCheck check_form(const nlohmann::json& form);

// The findings of the loadable check and of the check of intent for a personality, tied to the
// entries of editor_form(p) (or -1).
nlohmann::json personality_findings(const Personality& p, const nlohmann::json& entries);

}  // namespace radioprog
