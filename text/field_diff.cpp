#include "text/field_diff.hpp"

#include <map>
#include <set>

#include "codec/image_builder.hpp"
#include "codec/image_decoder.hpp"
#include "text/text_form.hpp"

namespace radioprog {

namespace {

std::string shown(const FormEntry& e) {
  return e.raw && e.value.front() == '"' ? "raw " + e.value.substr(1, e.value.size() - 2)
         : e.raw                         ? "raw " + e.value
                                         : e.value;
}

}  // namespace

std::vector<std::string> field_differences(const Personality& a, const Personality& b) {
  const std::vector<FormEntry> left = form_entries(a);
  const std::vector<FormEntry> right = form_entries(b);
  std::map<std::string, const FormEntry*> right_of;
  for (const FormEntry& e : right)
    right_of[e.field] = &e;
  std::set<std::string> left_fields;
  std::vector<std::string> lines;
  for (const FormEntry& e : left) {
    left_fields.insert(e.field);
    const auto it = right_of.find(e.field);
    const std::string other = it == right_of.end() ? "(absent)" : shown(*it->second);
    if (shown(e) != other) lines.push_back(e.field + ": " + shown(e) + " -> " + other);
  }
  for (const FormEntry& e : right) {
    if (!left_fields.count(e.field)) lines.push_back(e.field + ": (absent) -> " + shown(e));
  }
  return lines;
}

Personality as_loaded(const Personality& p) {
  return personality_from_image(build_radio_image(p), RadioId{});
}

}  // namespace radioprog
