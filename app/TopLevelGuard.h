// The last line of defence around Main: a failure that escapes it is reported
// on standard error and ends the process at once.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace velmora {

// Exit status after the report: neither success (0) nor a reported failure (1).
constexpr std::uint32_t kAbnormalEndStatus = 3;

// "System.IO.IOException: message" for a failure; other exceptions get the
// nearest kind.
std::u16string FailureText(const std::exception_ptr& failure);

// Writes the report and ends the process; never returns.
[[noreturn]] void FailFast(const std::exception_ptr& failure);

template <typename Body>
std::int32_t RunWithTopLevelGuard(Body&& body) {
  try {
    return body();
  } catch (...) {
    FailFast(std::current_exception());
  }
}

// Only for tests that run several "processes" in one: forgets the report marker.
void ResetReportMarkerForTests();

}  // namespace velmora
