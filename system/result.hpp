// The result of an operation that can fail: a status and, when it is not ok, one line for the
// technician saying what went wrong.
#pragma once

#include <string>

namespace radioprog {

template <typename Status>
struct Result {
  Status status{};
  std::string message;  // empty when ok
  bool ok() const { return status == Status::ok; }
};

}  // namespace radioprog
