/*
 * Compares the image sent to a radio with the one read back, using the geometry of the given
 * model, and turns a mismatch into a status and a readable message.
 */
#include "link/read_back.hpp"

#include "system/text_format.hpp"

namespace radioprog {

ReadBackResult compare_read_back(const RadioImage& sent, const RadioImage& held,
                                 std::uint8_t model_index) {
  ReadBackResult result;
  const ImageGeometry geometry = image_geometry_for_model(model_index);
  result.difference = compare_loaded_image(sent, held, geometry);
  // On a match, status and message keep the values they were constructed with.
  if (result.difference.same()) return result;

  result.status = ReadBackStatus::differs;
  const std::size_t at = result.difference.first_offset;
  const std::size_t count = result.difference.count;
  // Names only the first differing byte, held value before sent value; the total count follows, so
  // 1 gives "1 byte differs" and 3 gives "3 bytes differ".
  result.message = "the radio does not hold what was loaded: byte " + std::to_string(at) + " (" +
                   image_field_name(at, geometry) + ") is " + hex_byte_text(held.byte(at)) +
                   " where " + hex_byte_text(sent.byte(at)) + " was sent; " +
                   std::to_string(count) + (count == 1 ? " byte differs" : " bytes differ");
  return result;
}

}  // namespace radioprog
