#pragma once

#include <windows.h>

#include <utility>

namespace zuv::platform {

// The one owner of a Windows handle: closes it with `Close` when it goes, and
// moves, never copies. INVALID_HANDLE_VALUE (what the file functions return
// on failure) is held as null, so `*this` answers whether a handle is held
// whichever of the two a function fails with.
template <typename Raw, auto Close>
class BasicHandle {
 public:
  BasicHandle() = default;
  explicit BasicHandle(Raw raw) : raw_(raw == INVALID_HANDLE_VALUE ? nullptr : raw) {}
  BasicHandle(BasicHandle&& other) noexcept : raw_(other.release()) {}
  BasicHandle& operator=(BasicHandle&& other) noexcept {
    reset(other.release());
    return *this;
  }
  BasicHandle(const BasicHandle&) = delete;
  BasicHandle& operator=(const BasicHandle&) = delete;
  ~BasicHandle() { reset(); }

  [[nodiscard]] Raw get() const { return raw_; }
  explicit operator bool() const { return raw_ != nullptr; }
  // Gives the handle up without closing it.
  [[nodiscard]] Raw release() { return std::exchange(raw_, nullptr); }
  void reset(Raw raw = nullptr) {
    if (raw_ != nullptr) Close(raw_);
    raw_ = raw == INVALID_HANDLE_VALUE ? nullptr : raw;
  }

 private:
  Raw raw_ = nullptr;
};

// A kernel object's handle (file, pipe, process, thread, job, event, mutex,
// token).
using Handle = BasicHandle<HANDLE, &::CloseHandle>;

// What the classes of platform/files.h, which cannot name the system, hold a
// handle by: a Handle.
class NativeHandle final : public Handle {
 public:
  explicit NativeHandle(Handle handle) noexcept : Handle(std::move(handle)) {}
};

}  // namespace zuv::platform
