// Prints the answer of the administrator check on the real platform; exits 0
// when it is true. Wine runs every process as an elevated administrator.
#include <cstdio>

#include "app/Program.h"

int wmain() {
  const bool administrator = velmora::Program::IsAdministrator();
  std::printf("IsAdministrator: %s\n", administrator ? "true" : "false");
  return administrator ? 0 : 1;
}
