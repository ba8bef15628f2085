#pragma once

// COM on the calling thread, single-threaded as WebView2 and the shell's dialogs
// require, for as long as this object lives. On a thread where COM already runs in
// the same way it adds one more use, which it ends again; on a thread that runs COM
// multithreaded it does nothing, which a dialog can live with and WebView2 cannot.

#include <objbase.h>

namespace tovrin::windows_shell {

class ComApartment {
 public:
  ComApartment() : result_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~ComApartment() {
    if (SUCCEEDED(result_)) ::CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

  // The thread is single-threaded COM now.
  bool single_threaded() const { return SUCCEEDED(result_); }
  // COM runs on the thread, in either model.
  bool running() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }
  HRESULT result() const { return result_; }

 private:
  HRESULT result_;
};

}  // namespace tovrin::windows_shell
