#include "app/Program.h"

namespace velmora {

std::int32_t Program::Main(const std::vector<std::u16string>& arguments) {
  (void)arguments;
  return 0;
}

}  // namespace velmora
