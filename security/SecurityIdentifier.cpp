#include "security/SecurityIdentifier.h"

#include "failure/Exceptions.h"

namespace velmora {

SecurityIdentifier SecurityIdentifier::CreateFromParts(std::uint64_t identifierAuthority,
                                                       std::span<const std::uint32_t> subAuthorities) {
  if (subAuthorities.size() > MaxSubAuthorities) {
    throw ArgumentOutOfRangeException(u"subAuthorities", u"The number of sub-authorities must not exceed 15.");
  }
  if (identifierAuthority > MaxIdentifierAuthority) {
    throw ArgumentOutOfRangeException(u"identifierAuthority",
                                      u"The size of the identifier authority must not exceed 6 bytes.");
  }
  SecurityIdentifier sid;
  sid.authority_ = identifierAuthority;
  sid.subAuthorities_.assign(subAuthorities.begin(), subAuthorities.end());
  auto& b = sid.binaryForm_;
  b.reserve(8 + 4 * subAuthorities.size());
  b.push_back(1);
  b.push_back(static_cast<std::uint8_t>(subAuthorities.size()));
  for (int shift = 40; shift >= 0; shift -= 8) b.push_back(static_cast<std::uint8_t>(identifierAuthority >> shift));
  for (std::uint32_t sub : subAuthorities) {
    for (int shift = 0; shift < 32; shift += 8) b.push_back(static_cast<std::uint8_t>(sub >> shift));
  }
  return sid;
}

}  // namespace velmora
