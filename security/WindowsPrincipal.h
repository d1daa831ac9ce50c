// Role questions about one identity.
#pragma once

#include <cstdint>

#include "security/SecurityIdentifier.h"
#include "security/WindowsIdentity.h"

namespace velmora {

// The well-known local groups by relative identifier; the valid range is 544
// to 552, of which the check needs only the first.
enum class WindowsBuiltInRole : std::int32_t {
  Administrator = 544,
};

class WindowsPrincipal {
 public:
  explicit WindowsPrincipal(WindowsIdentity identity) : identity_(std::move(identity)) {}

  // Whether S-1-5-32-role is an enabled group of the identity's token.
  // ArgumentException for a role outside 544 to 552.
  bool IsInRole(WindowsBuiltInRole role);
  // Whether the identifier is an enabled group of the identity's token;
  // SecurityException when the token cannot be duplicated or asked.
  bool IsInRole(const SecurityIdentifier& identifier);

  WindowsIdentity& Identity() { return identity_; }

 private:
  WindowsIdentity identity_;
};

}  // namespace velmora
