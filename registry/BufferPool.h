// A process-wide pool of reusable byte buffers. Buffers come back uncleared
// and may be longer than asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace velmora {

class BorrowedBuffer {
 public:
  BorrowedBuffer() = default;
  // At least `minimum` bytes; OutOfMemoryException when none can be had.
  explicit BorrowedBuffer(std::size_t minimum);
  ~BorrowedBuffer() { GiveBack(); }
  BorrowedBuffer(BorrowedBuffer&& other) noexcept;
  BorrowedBuffer& operator=(BorrowedBuffer&& other) noexcept;
  BorrowedBuffer(const BorrowedBuffer&) = delete;
  BorrowedBuffer& operator=(const BorrowedBuffer&) = delete;

  std::uint8_t* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  explicit operator bool() const { return data_ != nullptr; }
  void GiveBack() noexcept;

 private:
  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t size_ = 0;
};

}  // namespace velmora
