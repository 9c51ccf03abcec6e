/*
 * Formats the date of a load and puts it, with two identification bytes, into a Personality.
 */
#include "engine/stamp.hpp"

namespace radioprog {

std::string last_used_text(const std::tm& local_date) {
  // tm_mon counts from 0, hence the + 1; tm_year already counts from 1900, so 2024 gives 124.
  return std::to_string(local_date.tm_mon + 1) + ":" + std::to_string(local_date.tm_mday) + ":" +
         std::to_string(local_date.tm_year);
}

void stamp_last_used(Personality& personality, const std::tm& local_date) {
  personality.set_last_used(last_used_text(local_date));
}

void stamp_software_id(Personality& personality, const RadioId& id) {
  personality.set_software_id(id[2], id[3]);
}

}  // namespace radioprog
