#pragma once

// WebView2 reports completions and events to small COM objects with one Invoke
// method each. ComHandler makes such an object from a function, for any of those
// interfaces:
//
//   auto handler = make_handler<ICoreWebView2NavigationStartingEventHandler>(
//       IID_ICoreWebView2NavigationStartingEventHandler,
//       [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) { ... return S_OK; });

#include <atomic>
#include <functional>
#include <utility>

#include "platform/windows/shell/com_ptr.hpp"
#include "platform/windows/shell/webview2.hpp"

namespace tovrin::windows_shell {

template <typename Interface, typename Invoke = decltype(&Interface::Invoke)>
class ComHandler;

// COM interfaces have no virtual destructor by design: an object is only ever deleted
// by its own Release, through its own type.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

template <typename Interface, typename Owner, typename... Args>
class ComHandler<Interface, HRESULT (Owner::*)(Args...)> final : public Interface {
 public:
  using Function = std::function<HRESULT(Args...)>;

  ComHandler(const IID& iid, Function function) : iid_(iid), function_(std::move(function)) {}
  ComHandler(const ComHandler&) = delete;
  ComHandler& operator=(const ComHandler&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, iid_)) {
      *object = static_cast<Interface*>(this);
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
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return function_(args...); }

 private:
  ~ComHandler() = default;  // only through Release

  const IID& iid_;
  Function function_;
  std::atomic<ULONG> references_{1};
};

#pragma GCC diagnostic pop

template <typename Interface, typename Function>
ComPtr<Interface> make_handler(const IID& iid, Function&& function) {
  return ComPtr<Interface>::adopt(new ComHandler<Interface>(iid, std::forward<Function>(function)));
}

}  // namespace tovrin::windows_shell
