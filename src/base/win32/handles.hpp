// Owners of Windows handles: each closes its handle with the call that
// belongs to it, once, when it goes.
#pragma once

#include "base/win32/windows.hpp"

#include <utility>

namespace orvalis::win32 {

// `Traits` gives the handle type, the value that means "no handle" and the
// call that closes one.
template <typename Traits>
class Owned {
 public:
  using T = typename Traits::Type;
  Owned() = default;
  explicit Owned(T handle) : handle_(handle) {}
  Owned(Owned&& other) noexcept : handle_(std::exchange(other.handle_, Traits::none())) {}
  Owned& operator=(Owned&& other) noexcept {
    if (this != &other) reset(std::exchange(other.handle_, Traits::none()));
    return *this;
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() { reset(); }

  T get() const { return handle_; }
  explicit operator bool() const { return handle_ != Traits::none(); }
  void reset(T handle = Traits::none()) {
    if (*this) Traits::close(handle_);
    handle_ = handle;
  }
  T release() { return std::exchange(handle_, Traits::none()); }

 private:
  T handle_ = Traits::none();
};

struct KernelObject {
  using Type = HANDLE;
  static HANDLE none() { return nullptr; }
  static void close(HANDLE handle) { ::CloseHandle(handle); }
};
struct FileObject {
  using Type = HANDLE;
  static HANDLE none() { return INVALID_HANDLE_VALUE; }
  static void close(HANDLE handle) { ::CloseHandle(handle); }
};
struct RegistryKey {
  using Type = HKEY;
  static HKEY none() { return nullptr; }
  static void close(HKEY key) { ::RegCloseKey(key); }
};
struct WindowObject {
  using Type = HWND;
  static HWND none() { return nullptr; }
  static void close(HWND window) { ::DestroyWindow(window); }
};

// A kernel object (process, thread, mutex, event...).
using UniqueHandle = Owned<KernelObject>;
// A file, whose "no handle" is INVALID_HANDLE_VALUE.
using UniqueFile = Owned<FileObject>;
using UniqueKey = Owned<RegistryKey>;
using UniqueWindow = Owned<WindowObject>;

}  // namespace orvalis::win32
