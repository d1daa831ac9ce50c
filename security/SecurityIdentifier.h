// A security identifier and its binary form, built once when it is made.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace velmora {

class SecurityIdentifier {
 public:
  static constexpr std::size_t MaxSubAuthorities = 15;
  static constexpr std::uint64_t MaxIdentifierAuthority = 0xFFFFFFFFFFFF;

  // ArgumentOutOfRangeException for more than 15 sub-authorities or an
  // authority wider than 6 bytes.
  static SecurityIdentifier CreateFromParts(std::uint64_t identifierAuthority,
                                            std::span<const std::uint32_t> subAuthorities);

  std::uint64_t IdentifierAuthority() const { return authority_; }
  const std::vector<std::uint32_t>& SubAuthorities() const { return subAuthorities_; }
  // Revision 1, the count, the authority big-endian in 6 bytes, then each
  // sub-authority little-endian.
  const std::vector<std::uint8_t>& BinaryForm() const { return binaryForm_; }

 private:
  SecurityIdentifier() = default;
  std::uint64_t authority_ = 0;
  std::vector<std::uint32_t> subAuthorities_;
  std::vector<std::uint8_t> binaryForm_;
};

}  // namespace velmora
