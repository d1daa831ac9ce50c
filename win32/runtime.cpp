// Windows build only. The C++ runtime's default terminate handler prints a
// demangled type name and drags the whole demangler into the executable
// (about a sixth of its size). The program reports its own failures, so a
// terminate can only be a fault: end at once, as abort does.
#include <cstdlib>

namespace __gnu_cxx {
void __verbose_terminate_handler();
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
