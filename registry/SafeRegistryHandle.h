// Owner of one registry key handle. A single atomic word holds the use count
// and the closed and disposed marks, so the handle is released exactly once:
// when the last use ends after Dispose, even if a call was still running.
#pragma once

#include <atomic>
#include <cstdint>

#include "win32/win32.h"

namespace velmora {

class SafeRegistryHandle {
 public:
  // owns = false for predefined handles, which are never closed.
  SafeRegistryHandle(win32::HKEY handle, bool owns);
  ~SafeRegistryHandle();
  SafeRegistryHandle(const SafeRegistryHandle&) = delete;
  SafeRegistryHandle& operator=(const SafeRegistryHandle&) = delete;

  win32::HKEY DangerousGetHandle() const { return handle_; }
  // 0 and all bits set are no handle.
  bool IsInvalid() const { return handle_ == 0 || handle_ == ~win32::HKEY{0}; }
  bool IsClosed() const;

  // A system call holds one use for its duration. Fails with
  // ObjectDisposedException once the handle is closed.
  void DangerousAddRef();
  void DangerousRelease();

  // Ends the creator's use; a second call does nothing. Never fails.
  void Dispose() noexcept;
  // Marks the handle closed so that it is never passed to RegCloseKey.
  void SetHandleAsInvalid() noexcept;

  // Holds one use for the lifetime of the guard.
  class Use {
   public:
    explicit Use(SafeRegistryHandle& handle) : handle_(handle) { handle_.DangerousAddRef(); }
    ~Use() { handle_.DangerousRelease(); }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

   private:
    SafeRegistryHandle& handle_;
  };

 private:
  static constexpr std::uint32_t kClosed = 1;
  static constexpr std::uint32_t kDisposed = 2;
  static constexpr std::uint32_t kOneUse = 4;

  // Drops one use; releases when it was the last and the handle is not closed.
  void Drop(bool dispose) noexcept;
  bool ReleaseHandle() noexcept;

  win32::HKEY handle_;
  bool owns_;
  std::atomic<std::uint32_t> state_{kOneUse};
};

}  // namespace velmora
