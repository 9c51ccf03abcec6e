// What writeradio and printpers say when they are given a text form where a Personality file
// belongs: that it is a text form, and the perstool line that makes the Personality file of it.
#pragma once

#include <string>

namespace radioprog {

// Whether the regular file `path` is a personality's text form: a file without a NUL byte (no
// text form holds one) whose name ends in ".toml" or whose text reads as the text form's TOML,
// with problems in its values or without. A file that is not a regular file is never read,
// and one longer than any text form is none.
bool is_text_form_file(const std::string& path);

// "crew.toml is a personality in text form, not a Personality file; make the Personality file
// with: perstool import crew.toml crew.pers" (names quoted for the shell where they need it).
std::string text_form_notice(const std::string& path);

}  // namespace radioprog
