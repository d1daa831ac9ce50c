// Owner of one access-token handle. The values 0 and -1 are no handle; a real
// one is closed exactly once, when its owner is released or destroyed.
#pragma once

#include <utility>

#include "win32/win32.h"

namespace velmora {

class SafeAccessTokenHandle {
 public:
  SafeAccessTokenHandle() = default;
  explicit SafeAccessTokenHandle(win32::HANDLE handle) : handle_(handle) {}
  SafeAccessTokenHandle(SafeAccessTokenHandle&& other) noexcept : handle_(std::exchange(other.handle_, 0)) {}
  SafeAccessTokenHandle& operator=(SafeAccessTokenHandle&& other) noexcept {
    if (this != &other) {
      Release();
      handle_ = std::exchange(other.handle_, 0);
    }
    return *this;
  }
  SafeAccessTokenHandle(const SafeAccessTokenHandle&) = delete;
  SafeAccessTokenHandle& operator=(const SafeAccessTokenHandle&) = delete;
  ~SafeAccessTokenHandle() { Release(); }

  bool IsInvalid() const { return handle_ == 0 || handle_ == win32::INVALID_HANDLE_VALUE; }
  win32::HANDLE Get() const { return handle_; }

  // For a function that hands out a new handle: the old one is released first.
  win32::HANDLE* Receive() {
    Release();
    return &handle_;
  }

  void Release() {
    if (!IsInvalid()) win32::CloseHandle(handle_);
    handle_ = 0;
  }

 private:
  win32::HANDLE handle_ = 0;
};

}  // namespace velmora
