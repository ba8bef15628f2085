#pragma once

// Owns one reference to a COM object, as WRL's ComPtr does (MinGW-w64 has no WRL).

#include <unknwn.h>

#include <utility>

namespace tovrin::windows_shell {

template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  // Takes over a reference the caller already owns.
  static ComPtr adopt(T* pointer) {
    ComPtr owned;
    owned.pointer_ = pointer;
    return owned;
  }
  // Adds a reference of its own.
  static ComPtr share(T* pointer) {
    if (pointer != nullptr) pointer->AddRef();
    return adopt(pointer);
  }
  ComPtr(const ComPtr& other) : pointer_(other.pointer_) {
    if (pointer_ != nullptr) pointer_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(pointer_, other.pointer_);
    return *this;
  }
  ~ComPtr() { reset(); }

  void reset() {
    if (T* old = std::exchange(pointer_, nullptr)) old->Release();
  }
  T* get() const { return pointer_; }
  T* operator->() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }
  // For an out parameter: drops the current reference first.
  T** put() {
    reset();
    return &pointer_;
  }

  // The same object through another of its interfaces, or nothing.
  template <typename U>
  ComPtr<U> query(const IID& iid) const {
    U* other = nullptr;
    if (pointer_ == nullptr || FAILED(pointer_->QueryInterface(iid, reinterpret_cast<void**>(&other)))) return {};
    return ComPtr<U>::adopt(other);
  }

 private:
  T* pointer_ = nullptr;
};

}  // namespace tovrin::windows_shell
