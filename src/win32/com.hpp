// Small COM helpers for the web view: an owning pointer, interface queries by
// the header's IID_ constants, and event handlers made from lambdas.
#pragma once

#include "base/win32/windows.hpp"

#include <objbase.h>
#include <unknwn.h>

#include <atomic>
#include <functional>
#include <string>
#include <utility>

namespace orvalis::win32 {

// Holds one reference to a COM object.
template <class T>
class Com {
 public:
  Com() = default;
  Com(std::nullptr_t) {}
  // Takes a new reference.
  explicit Com(T* object) : object_(object) {
    if (object_) object_->AddRef();
  }
  Com(const Com& other) : Com(other.object_) {}
  Com(Com&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Com& operator=(Com other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~Com() { reset(); }

  void reset() {
    if (auto* object = std::exchange(object_, nullptr)) object->Release();
  }
  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  // For out parameters: releases what it held.
  T** put() {
    reset();
    return &object_;
  }
  // Gives up its reference without releasing it.
  T* detach() { return std::exchange(object_, nullptr); }

 private:
  T* object_ = nullptr;
};

// The interface `iid` of `object`, or null.
template <class T, class U>
Com<T> query(U* object, const IID& iid) {
  Com<T> result;
  if (object) object->QueryInterface(iid, reinterpret_cast<void**>(result.put()));
  return result;
}

// A string the engine allocated with CoTaskMemAlloc, as UTF-16, freed.
std::wstring take_string(LPWSTR text);

// An implementation of a handler interface with one Invoke method (the
// engine's completion and event handlers) that calls a function.
template <class I, class Signature = decltype(&I::Invoke)>
class Callback;

// COM objects go with their last Release, on their own type: the
// interfaces' destructors need not be virtual.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
// The IUnknown of an object of ours that implements interface I, known by
// `iid`: one reference at birth, deleted with its last Release.
template <class I>
class Unknown : public I {
 public:
  explicit Unknown(const IID& iid) : iid_(iid) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (IsEqualIID(riid, iid_) || IsEqualIID(riid, IID_IUnknown)) {
      *object = static_cast<I*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~Unknown() = default;

 private:
  IID iid_;
  std::atomic<ULONG> references_{1};
};

template <class I, class... Args>
class Callback<I, HRESULT (STDMETHODCALLTYPE I::*)(Args...)> final : public Unknown<I> {
 public:
  using Function = std::function<HRESULT(Args...)>;
  Callback(const IID& iid, Function function) : Unknown<I>(iid), function_(std::move(function)) {}

  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    return function_ ? function_(args...) : S_OK;
  }

 private:
  Function function_;
};
#pragma GCC diagnostic pop

// A new handler of interface I, owned by the returned pointer.
template <class I, class F>
Com<I> callback(const IID& iid, F&& function) {
  Com<I> handler;
  *handler.put() = new Callback<I>(iid, std::forward<F>(function));
  return handler;
}

}  // namespace orvalis::win32
