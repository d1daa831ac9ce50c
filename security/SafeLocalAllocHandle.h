// Owner of one fixed LocalAlloc block that knows its length, so reads from it
// stay inside the block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "win32/win32.h"

namespace velmora {

class SafeLocalAllocHandle {
 public:
  // Raises OutOfMemoryException when the block cannot be had.
  static SafeLocalAllocHandle Allocate(std::size_t length);

  SafeLocalAllocHandle(SafeLocalAllocHandle&& other) noexcept
      : block_(std::exchange(other.block_, nullptr)), length_(std::exchange(other.length_, 0)) {}
  SafeLocalAllocHandle& operator=(SafeLocalAllocHandle&&) = delete;
  SafeLocalAllocHandle(const SafeLocalAllocHandle&) = delete;
  SafeLocalAllocHandle& operator=(const SafeLocalAllocHandle&) = delete;
  ~SafeLocalAllocHandle() {
    if (block_ != nullptr) win32::LocalFree(block_);
  }

  void* Get() const { return block_; }
  std::size_t Length() const { return length_; }
  // The 32-bit integer at the offset; ArgumentOutOfRangeException when it
  // does not lie wholly inside the block.
  std::int32_t ReadInt32(std::size_t offset) const;

 private:
  SafeLocalAllocHandle(void* block, std::size_t length) : block_(block), length_(length) {}
  void* block_;
  std::size_t length_;
};

}  // namespace velmora
