#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmora {

class Program {
 public:
  // Runs the whole sequence once; the result is the process exit status.
  static std::int32_t Main(const std::vector<std::u16string>& arguments);
  // Whether the local Administrators group is enabled in the current token.
  // Never fails: any failure inside gives false.
  static bool IsAdministrator();
};

}  // namespace velmora
