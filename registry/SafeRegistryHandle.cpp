#include "registry/SafeRegistryHandle.h"

#include "failure/Exceptions.h"

namespace velmora {

SafeRegistryHandle::SafeRegistryHandle(win32::HKEY handle, bool owns) : handle_(handle), owns_(owns) {}

SafeRegistryHandle::~SafeRegistryHandle() { Dispose(); }

bool SafeRegistryHandle::IsClosed() const { return (state_.load() & kClosed) != 0; }

void SafeRegistryHandle::DangerousAddRef() {
  std::uint32_t old = state_.load();
  do {
    if ((old & kClosed) != 0) throw ObjectDisposedException(u"SafeHandle");
  } while (!state_.compare_exchange_weak(old, old + kOneUse));
}

void SafeRegistryHandle::DangerousRelease() { Drop(false); }

void SafeRegistryHandle::Dispose() noexcept { Drop(true); }

void SafeRegistryHandle::SetHandleAsInvalid() noexcept {
  std::uint32_t old = state_.load();
  while (!state_.compare_exchange_weak(old, old | kClosed)) {
  }
}

void SafeRegistryHandle::Drop(bool dispose) noexcept {
  std::uint32_t old = state_.load();
  std::uint32_t next = 0;
  bool release = false;
  do {
    if (dispose && (old & kDisposed) != 0) return;
    if (old < kOneUse) return;  // no use left to drop
    next = old - kOneUse;
    if (dispose) next |= kDisposed;
    release = next < kOneUse && (old & kClosed) == 0;
    if (release) next |= kClosed;
  } while (!state_.compare_exchange_weak(old, next));
  if (release && owns_ && !IsInvalid()) ReleaseHandle();
}

bool SafeRegistryHandle::ReleaseHandle() noexcept {
  // Cleanup must not change the error that a caller is about to report.
  const win32::DWORD saved = win32::GetLastError();
  const bool ok = win32::RegCloseKey(handle_) == 0;
  win32::SetLastError(saved);
  return ok;
}

}  // namespace velmora
