#include "format/digital_codes.hpp"

namespace radioprog {

namespace {

// {stored value, code number, inverted code number}
constexpr std::array<DigitalCodeRow, digital_code_row_count> table{{
    {19, 23, 47},     // row 1
    {21, 25, 244},    // row 2
    {22, 26, 464},    // row 3
    {25, 31, 627},    // row 4
    {26, 32, 51},     // row 5
    {35, 43, 445},    // row 6
    {39, 47, 23},     // row 7
    {41, 51, 32},     // row 8
    {44, 54, 413},    // row 9
    {53, 65, 271},    // row 10
    {57, 71, 306},    // row 11
    {58, 72, 245},    // row 12
    {59, 73, 506},    // row 13
    {60, 74, 174},    // row 14
    {76, 114, 712},   // row 15
    {77, 115, 152},   // row 16
    {48, 116, 754},   // row 17
    {85, 125, 365},   // row 18
    {89, 131, 364},   // row 19
    {90, 132, 546},   // row 20
    {92, 134, 223},   // row 21
    {99, 143, 412},   // row 22
    {106, 152, 115},  // row 23
    {109, 155, 731},  // row 24
    {110, 156, 265},  // row 25
    {114, 162, 503},  // row 26
    {117, 165, 251},  // row 27
    {122, 172, 36},   // row 28
    {98, 174, 74},    // row 29
    {93, 205, 263},   // row 30
    {147, 223, 133},  // row 31
    {68, 226, 411},   // row 32
    {163, 243, 351},  // row 33
    {126, 244, 25},   // row 34
    {165, 245, 72},   // row 35
    {158, 251, 165},  // row 36
    {151, 261, 732},  // row 37
    {139, 263, 205},  // row 38
    {121, 265, 156},  // row 39
    {185, 271, 65},   // row 40
    {103, 306, 71},   // row 41
    {201, 311, 664},  // row 42
    {205, 315, 423},  // row 43
    {217, 331, 465},  // row 44
    {212, 343, 532},  // row 45
    {230, 346, 612},  // row 46
    {233, 351, 243},  // row 47
    {88, 364, 131},   // row 48
    {71, 365, 125},   // row 49
    {143, 371, 734},  // row 50
    {79, 411, 226},   // row 51
    {87, 412, 143},   // row 52
    {91, 413, 54},    // row 53
    {156, 423, 315},  // row 54
    {178, 431, 723},  // row 55
    {190, 432, 516},  // row 56
    {146, 445, 43},   // row 57
    {159, 464, 26},   // row 58
    {46, 465, 326},   // row 59
    {100, 466, 662},  // row 60
    {111, 503, 162},  // row 61
    {148, 506, 73},   // row 62
    {55, 516, 432},   // row 63
    {113, 532, 343},  // row 64
    {207, 546, 132},  // row 65
    {107, 606, 631},  // row 66
    {172, 612, 346},  // row 67
    {61, 624, 632},   // row 68
    {31, 627, 31},    // row 69
    {153, 631, 596},  // row 70
    {83, 632, 624},   // row 71
    {199, 565, 703},  // row 72
    {10, 645, 325},   // row 73
    {115, 654, 743},  // row 74
    {243, 662, 466},  // row 75
    {228, 664, 311},  // row 76
    {104, 703, 565},  // row 77
    {94, 712, 114},   // row 78
    {157, 723, 431},  // row 79
    {4, 731, 155},    // row 80
    {116, 732, 261},  // row 81
    {54, 734, 371},   // row 82
    {202, 743, 646},  // row 83
    {62, 754, 116},   // row 84
    {30, 36, 172},    // row 85
    {43, 53, 452},    // row 86
    {82, 122, 225},   // row 87
    {101, 145, 274},  // row 88
    {138, 212, 356},  // row 89
    {149, 225, 113},  // row 90
    {166, 246, 518},  // row 91
    {170, 252, 462},  // row 92
    {173, 255, 446},  // row 93
    {182, 266, 454},  // row 94
    {188, 274, 145},  // row 95
    {213, 325, 526},  // row 96
    {218, 332, 455},  // row 97
    {238, 356, 212},  // row 98
    {3, 446, 255},    // row 99
    {5, 452, 53},     // row 100
    {6, 454, 266},    // row 101
    {7, 455, 332},    // row 102
    {8, 462, 252},    // row 103
    {9, 523, 246},    // row 104
    {10, 526, 325},   // row 105
}};

// The row that a lookup answers from: the first, counting from row 1, with this stored value.
const DigitalCodeRow* first_row_of(std::uint16_t stored_value) {
  for (const auto& row : table) {
    if (row.stored_value == stored_value) return &row;
  }
  return nullptr;
}

}  // namespace

const std::array<DigitalCodeRow, digital_code_row_count>& digital_code_table() {
  return table;
}

std::uint16_t code_number_of(std::uint16_t stored_value) {
  const auto* row = first_row_of(stored_value);
  return row ? row->code_number : 0;
}

std::uint16_t inverted_code_of(std::uint16_t stored_value) {
  const auto* row = first_row_of(stored_value);
  return row ? row->inverted_code_number : 0;
}

std::optional<std::uint16_t> stored_value_of_code(std::uint16_t code) {
  for (const auto& row : table) {
    if (row.code_number == code) return row.stored_value;
  }
  return std::nullopt;
}

std::optional<std::uint16_t> stored_value_of_inverted_code(std::uint16_t code) {
  for (const auto& row : table) {
    if (row.inverted_code_number == code) return row.stored_value;
  }
  return std::nullopt;
}

}  // namespace radioprog
