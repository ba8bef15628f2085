/*
 * Lets a test play the WebView2 runtime step by step on one thread. The shell asks Factory for an
 * environment, the environment for a controller and the controller for its View; the first two
 * requests keep a completion handler until the test calls finish_environment or finish_controller.
 * The shell then registers its listeners on the View, and the test raises events through methods
 * such as send or start_navigation, which build an arguments object, invoke the listener at once
 * and hand back what it wrote there. The Unimplemented bases answer E_NOTIMPL, so a call that a
 * test object doesn't provide for fails instead of passing quietly. Timer stands apart and fires
 * only by hand.
 */
#pragma once

// Stand-ins for the WebView2 runtime's objects (no WebView2 Runtime runs under Wine):
// an environment factory, an environment, a controller and a view that record what the
// shell asks of them and keep the handlers it gives them, so that a test can answer
// as the runtime would, later, on the loop: "the environment is ready", "the script is
// registered", "the render process exited", "the navigation ended", "a document asks
// for the camera", "the member right-clicked (this menu)".
//
// The objects live on the test's stack: their reference counts are not counted.

#include <chrono>
#include <cwchar>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/shell/loop_timer.hpp"
#include "platform/windows/shell/com_ptr.hpp"
#include "platform/windows/shell/environment_factory.hpp"
#include "platform/windows/shell/webview2.hpp"

namespace tovrin::windows_shell::stand_in {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"  // COM objects, deleted by nobody here

// IUnknown for stand-ins that live on the test's stack.
template <typename Interface>
class StackObject : public Interface {
 public:
  // The identifier names the one interface, besides IUnknown, that the base QueryInterface answers
  // for. It need not be that of Interface itself: a class built on a later version may pass the
  // first version's identifier and answer for the others in its own override.
  explicit StackObject(const IID& iid) : iid_(iid) {}
  // The pointer goes out without a call to AddRef, which would change nothing here. Any other
  // identifier gets a null pointer and E_NOINTERFACE, as COM requires, so the shell sees the same
  // answer as from a runtime that lacks the interface.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, iid_)) {
      *object = static_cast<Interface*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The counts are constants and Release never reports zero, so releasing a pointer destroys
  // nothing. The lifetime is the test's business: the object has to outlive each pointer to it
  // that the shell still uses.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

 private:
  // This is a reference, not a copy, so the identifier has to outlive the object. The IID
  // constants passed by the classes below have static lifetime; a temporary would not do.
  const IID& iid_;
};

// WebView2 hands strings out as memory the caller frees with CoTaskMemFree, so each getter has to
// give a new block from the matching allocator. A pointer into the std::wstring would be freed by
// the wrong owner.
inline LPWSTR copy_for_caller(const std::wstring& text) {
  // The extra element is for the terminating null: a text of 3 characters takes 4 elements, which
  // is 8 bytes with the 2-byte wchar_t of Windows.
  auto* copy = static_cast<LPWSTR>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  // Copying size() + 1 elements takes the null that c_str() guarantees, so an empty text becomes a
  // valid empty string and not a null pointer.
  std::wmemcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// Every method of ICoreWebView2 and its continuations up to ICoreWebView2_19
// unimplemented; the view below implements those the shell calls.
class UnimplementedView : public StackObject<ICoreWebView2_19> {
 public:
  // The base answers only for IUnknown and the first ICoreWebView2, although the class implements
  // the chain up to ICoreWebView2_19. View adds the later identifiers. To support a further
  // version, change the base interface, add stubs for its new methods and extend the list in
  // View::QueryInterface.
  UnimplementedView() : StackObject(IID_ICoreWebView2) {}
  // Each method of the interface is pure virtual, so one left out would make View abstract and
  // stop it from compiling. The stubs leave their out parameters unwritten, and a caller has to
  // check the result before reading them.
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR) override { return E_NOTIMPL; }
  // The registration stubs fail without keeping the handler or writing the token. A listener for
  // an event that View doesn't override is therefore refused at registration, where the shell can
  // notice it, and isn't left waiting for an event that can't come.
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler*,
                                                   EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler*,
                                               EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_SourceChanged(ICoreWebView2SourceChangedEventHandler*,
                                              EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_HistoryChanged(ICoreWebView2HistoryChangedEventHandler*,
                                               EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler*,
                                                    EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler*,
                                                        EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(ICoreWebView2NavigationCompletedEventHandler*,
                                                         EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler*,
                                                    EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler*,
                                                    EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler*,
                                              EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken) override { return E_NOTIMPL; }
  // On failure the completion handler is not called either: the returned HRESULT is the whole
  // answer. View's override is what keeps the handler for later.
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR, ICoreWebView2ExecuteScriptCompletedHandler*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream*,
                                           ICoreWebView2CapturePreviewCompletedHandler*) override {
    return E_NOTIMPL;
  }
  // A reload asked of the view fails here, and View doesn't override it. A test of reloading would
  // need a recording override like the one for Navigate.
  HRESULT STDMETHODCALLTYPE Reload() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler*,
                                                   EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE
  CallDevToolsProtocolMethod(LPCWSTR, LPCWSTR, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GoBack() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GoForward() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(LPCWSTR,
                                                             ICoreWebView2DevToolsProtocolEventReceiver**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Stop() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler*,
                                                   EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler*,
                                                     EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR, VARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(
      ICoreWebView2ContainsFullScreenElementChangedEventHandler*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler*,
                                                     EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken) override { return E_NOTIMPL; }
  // The const on these by-value parameters is not part of the method's type, so View's override,
  // written without it, still overrides this one.
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(const LPCWSTR,
                                                          const COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(const LPCWSTR,
                                                             const COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler*,
                                                     EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken) override { return E_NOTIMPL; }
  // ICoreWebView2_2
  HRESULT STDMETHODCALLTYPE add_WebResourceResponseReceived(ICoreWebView2WebResourceResponseReceivedEventHandler*,
                                                            EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_WebResourceResponseReceived(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE NavigateWithWebResourceRequest(ICoreWebView2WebResourceRequest*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_DOMContentLoaded(ICoreWebView2DOMContentLoadedEventHandler*,
                                                 EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_DOMContentLoaded(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_CookieManager(ICoreWebView2CookieManager**) override { return E_NOTIMPL; }
  // The view has no link back to the Environment that led to it, so code that needs the
  // environment has to keep the pointer it was given at creation.
  HRESULT STDMETHODCALLTYPE get_Environment(ICoreWebView2Environment**) override { return E_NOTIMPL; }
  // ICoreWebView2_3
  HRESULT STDMETHODCALLTYPE TrySuspend(ICoreWebView2TrySuspendCompletedHandler*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Resume() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsSuspended(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetVirtualHostNameToFolderMapping(LPCWSTR, LPCWSTR,
                                                              COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE ClearVirtualHostNameToFolderMapping(LPCWSTR) override { return E_NOTIMPL; }
  // ICoreWebView2_4
  HRESULT STDMETHODCALLTYPE add_FrameCreated(ICoreWebView2FrameCreatedEventHandler*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_FrameCreated(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler*,
                                                 EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_DownloadStarting(EventRegistrationToken) override { return E_NOTIMPL; }
  // ICoreWebView2_5
  HRESULT STDMETHODCALLTYPE add_ClientCertificateRequested(ICoreWebView2ClientCertificateRequestedEventHandler*,
                                                           EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_ClientCertificateRequested(EventRegistrationToken) override { return E_NOTIMPL; }
  // ICoreWebView2_6
  HRESULT STDMETHODCALLTYPE OpenTaskManagerWindow() override { return E_NOTIMPL; }
  // ICoreWebView2_7
  HRESULT STDMETHODCALLTYPE PrintToPdf(LPCWSTR, ICoreWebView2PrintSettings*,
                                       ICoreWebView2PrintToPdfCompletedHandler*) override {
    return E_NOTIMPL;
  }
  // ICoreWebView2_8
  HRESULT STDMETHODCALLTYPE add_IsMutedChanged(ICoreWebView2IsMutedChangedEventHandler*,
                                               EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_IsMutedChanged(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsMuted(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_IsMuted(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_IsDocumentPlayingAudioChanged(ICoreWebView2IsDocumentPlayingAudioChangedEventHandler*,
                                                              EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_IsDocumentPlayingAudioChanged(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsDocumentPlayingAudio(BOOL*) override { return E_NOTIMPL; }
  // ICoreWebView2_9
  HRESULT STDMETHODCALLTYPE add_IsDefaultDownloadDialogOpenChanged(
      ICoreWebView2IsDefaultDownloadDialogOpenChangedEventHandler*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_IsDefaultDownloadDialogOpenChanged(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_IsDefaultDownloadDialogOpen(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OpenDefaultDownloadDialog() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CloseDefaultDownloadDialog() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE
  get_DefaultDownloadDialogCornerAlignment(COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE
  put_DefaultDownloadDialogCornerAlignment(COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_DefaultDownloadDialogMargin(POINT*) override { return E_NOTIMPL; }
  // POINT is passed by value, as in the interface. The parameter types have to match the header
  // exactly, or override turns the mismatch into a compile error.
  HRESULT STDMETHODCALLTYPE put_DefaultDownloadDialogMargin(POINT) override { return E_NOTIMPL; }
  // ICoreWebView2_10
  HRESULT STDMETHODCALLTYPE add_BasicAuthenticationRequested(ICoreWebView2BasicAuthenticationRequestedEventHandler*,
                                                             EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_BasicAuthenticationRequested(EventRegistrationToken) override { return E_NOTIMPL; }
  // ICoreWebView2_11
  HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethodForSession(
      LPCWSTR, LPCWSTR, LPCWSTR, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_ContextMenuRequested(ICoreWebView2ContextMenuRequestedEventHandler*,
                                                     EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_ContextMenuRequested(EventRegistrationToken) override { return E_NOTIMPL; }
  // ICoreWebView2_12
  HRESULT STDMETHODCALLTYPE add_StatusBarTextChanged(ICoreWebView2StatusBarTextChangedEventHandler*,
                                                     EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_StatusBarTextChanged(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_StatusBarText(LPWSTR*) override { return E_NOTIMPL; }
  // ICoreWebView2_13
  HRESULT STDMETHODCALLTYPE get_Profile(ICoreWebView2Profile**) override { return E_NOTIMPL; }
  // ICoreWebView2_14
  HRESULT STDMETHODCALLTYPE add_ServerCertificateErrorDetected(ICoreWebView2ServerCertificateErrorDetectedEventHandler*,
                                                               EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_ServerCertificateErrorDetected(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE
  ClearServerCertificateErrorActions(ICoreWebView2ClearServerCertificateErrorActionsCompletedHandler*) override {
    return E_NOTIMPL;
  }
  // ICoreWebView2_15
  HRESULT STDMETHODCALLTYPE add_FaviconChanged(ICoreWebView2FaviconChangedEventHandler*,
                                               EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_FaviconChanged(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_FaviconUri(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetFavicon(COREWEBVIEW2_FAVICON_IMAGE_FORMAT,
                                       ICoreWebView2GetFaviconCompletedHandler*) override {
    return E_NOTIMPL;
  }
  // ICoreWebView2_16
  HRESULT STDMETHODCALLTYPE Print(ICoreWebView2PrintSettings*, ICoreWebView2PrintCompletedHandler*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE ShowPrintUI(COREWEBVIEW2_PRINT_DIALOG_KIND) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE PrintToPdfStream(ICoreWebView2PrintSettings*,
                                             ICoreWebView2PrintToPdfStreamCompletedHandler*) override {
    return E_NOTIMPL;
  }
  // ICoreWebView2_17
  HRESULT STDMETHODCALLTYPE PostSharedBufferToScript(ICoreWebView2SharedBuffer*, COREWEBVIEW2_SHARED_BUFFER_ACCESS,
                                                     LPCWSTR) override {
    return E_NOTIMPL;
  }
  // ICoreWebView2_18
  HRESULT STDMETHODCALLTYPE add_LaunchingExternalUriScheme(ICoreWebView2LaunchingExternalUriSchemeEventHandler*,
                                                           EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_LaunchingExternalUriScheme(EventRegistrationToken) override { return E_NOTIMPL; }
  // ICoreWebView2_19
  HRESULT STDMETHODCALLTYPE get_MemoryUsageTargetLevel(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE put_MemoryUsageTargetLevel(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL) override {
    return E_NOTIMPL;
  }
};

// The refusals for the controller, in the same manner as UnimplementedView. Controller overrides
// the few calls that should succeed. Only the first ICoreWebView2Controller is answered for, so a
// query for a later version gets E_NOINTERFACE.
class UnimplementedController : public StackObject<ICoreWebView2Controller> {
 public:
  UnimplementedController() : StackObject(IID_ICoreWebView2Controller) {}
  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler*,
                                                  EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT, double) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler*,
                                                   EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_GotFocus(ICoreWebView2FocusChangedEventHandler*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_LostFocus(ICoreWebView2FocusChangedEventHandler*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler*,
                                                      EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Close() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2**) override { return E_NOTIMPL; }
};

// What a listener is given for a message from the page: the sender's address and the message as
// JSON text. View::send makes one for each message, and it lives only as long as that call.
class MessageArgs final : public StackObject<ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  MessageArgs(std::wstring source, std::wstring json)
      : StackObject(IID_ICoreWebView2WebMessageReceivedEventArgs), source_(std::move(source)), json_(std::move(json)) {}
  // Each call returns a new copy for the caller to free, so reading the address twice gives two
  // separate blocks.
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
    *source = copy_for_caller(source_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override {
    *json = copy_for_caller(json_);
    return S_OK;
  }
  // The runtime gives this answer when the page posted something other than a string. The listener
  // therefore has to take the message through get_WebMessageAsJson.
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR*) override { return E_INVALIDARG; }

 private:
  std::wstring source_;
  std::wstring json_;
};

// Carries only the kind of failure. A query for the later versions of these arguments is refused
// by the base class, so a listener has to manage without the details they add.
class ProcessFailedArgs final : public StackObject<ICoreWebView2ProcessFailedEventArgs> {
 public:
  explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind)
      : StackObject(IID_ICoreWebView2ProcessFailedEventArgs), kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
    *kind = kind_;
    return S_OK;
  }

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

// The arguments of a navigation about to start, which carry an answer back as well: a listener
// refuses the navigation through put_Cancel, and View::start_navigation reads the result once the
// listeners have returned.
class NavigationStartingArgs final : public StackObject<ICoreWebView2NavigationStartingEventArgs> {
 public:
  NavigationStartingArgs(std::wstring uri, UINT64 id)
      : StackObject(IID_ICoreWebView2NavigationStartingEventArgs), uri_(std::move(uri)), id_(id) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = copy_for_caller(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders**) override { return E_NOTIMPL; }
  // Reads back what an earlier listener decided, since the listeners of one navigation are all
  // given this same object.
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
    *cancel = cancelled;
    return S_OK;
  }
  // The last write wins: a listener that puts FALSE would undo the refusal of one called before
  // it.
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    cancelled = cancel;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    *id = id_;
    return S_OK;
  }
  // Starts as FALSE, so a navigation goes ahead unless a listener refuses it. It is public so that
  // the view can read the outcome directly.
  BOOL cancelled = FALSE;

 private:
  std::wstring uri_;
  // The number by which a listener can match this start with its end: a test passes the same value
  // in NavigationEnd::id.
  UINT64 id_;
};

// How a navigation ended, with its HTTP status (ICoreWebView2NavigationCompletedEventArgs2).
struct NavigationEnd {
  // The defaults describe a page that loaded well, so a test sets only what differs.
  // NavigationEnd{7} is navigation 7 ending in success with status 200, while {7, false,
  // COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, 404} is the same navigation ending in an HTTP error.
  UINT64 id = 0;
  // Nothing ties this to the two statuses below: each field is reported as the test set it, so the
  // test has to choose a combination that makes sense.
  bool succeeded = true;
  COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
  int http_status = 200;
};

// Built on the second version of the arguments, which adds the HTTP status to the success flag,
// error status and id of the first.
class NavigationCompletedArgs final : public StackObject<ICoreWebView2NavigationCompletedEventArgs2> {
 public:
  // The base is given the first version's identifier. The second is answered for in the override
  // below.
  explicit NavigationCompletedArgs(NavigationEnd end)
      : StackObject(IID_ICoreWebView2NavigationCompletedEventArgs), end_(end) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    // The event hands listeners the first version's type, so one that wants the HTTP status has to
    // query for the second. Without this branch that query would fail and the status could not be
    // read.
    if (IsEqualIID(iid, IID_ICoreWebView2NavigationCompletedEventArgs2)) {
      *object = static_cast<ICoreWebView2NavigationCompletedEventArgs2*>(this);
      return S_OK;
    }
    // The base class still has to answer for IUnknown and the first version, and to null the
    // pointer for anything else.
    return StackObject::QueryInterface(iid, object);
  }
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* succeeded) override {
    *succeeded = end_.succeeded ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) override {
    *status = end_.status;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    *id = end_.id;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HttpStatusCode(int* status) override {
    *status = end_.http_status;
    return S_OK;
  }

 private:
  NavigationEnd end_;
};

// A permission request; records the answer (ICoreWebView2PermissionRequestedEventArgs2).
class PermissionArgs final : public StackObject<ICoreWebView2PermissionRequestedEventArgs2> {
 public:
  // Here the base answers for the second version, the reverse of NavigationCompletedArgs, so it is
  // the first version that the override has to add.
  PermissionArgs(std::wstring uri, COREWEBVIEW2_PERMISSION_KIND kind)
      : StackObject(IID_ICoreWebView2PermissionRequestedEventArgs2), uri_(std::move(uri)), kind_(kind) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    // The second version derives from the first, so the same object serves both. A listener may
    // keep the pointer it was given or query for the second version to reach the Handled flag.
    if (IsEqualIID(iid, IID_ICoreWebView2PermissionRequestedEventArgs)) {
      *object = static_cast<ICoreWebView2PermissionRequestedEventArgs*>(this);
      return S_OK;
    }
    return StackObject::QueryInterface(iid, object);
  }
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = copy_for_caller(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* kind) override {
    *kind = kind_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL*) override { return E_NOTIMPL; }
  // Gives the default state until a listener calls put_State, then the value put last.
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* value) override {
    *value = state;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE value) override {
    state = value;
    return S_OK;
  }
  // With no deferral to be had, the listener has to decide before it returns. request_permission
  // relies on that, as it reads the answer straight after the call.
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override {
    *value = handled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value;
    return S_OK;
  }
  // The starting value doubles as the sign that nobody decided: a request the listener leaves
  // alone comes back as the default state, which differs from both allow and deny.
  COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
  // Kept apart from the state, because a listener can set one without the other and a test may
  // want to check both.
  BOOL handled = FALSE;

 private:
  std::wstring uri_;
  COREWEBVIEW2_PERMISSION_KIND kind_;
};

// One item of a context menu: a name and a kind.
class ContextMenuItem final : public StackObject<ICoreWebView2ContextMenuItem> {
 public:
  // The kind defaults to an ordinary command, so a test names it only for separators, submenus and
  // the like.
  explicit ContextMenuItem(std::wstring item_name,
                           COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind = COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND)
      : StackObject(IID_ICoreWebView2ContextMenuItem), name(std::move(item_name)), kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* value) override {
    *value = copy_for_caller(name);
    return S_OK;
  }
  // The label can't be read, so code that sorts through the menu has to tell items apart by name
  // and kind. A label is text for display and may be translated, while the name is not.
  HRESULT STDMETHODCALLTYPE get_Label(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_CommandId(INT32*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ShortcutKeyDescription(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Icon(IStream**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND* value) override {
    *value = kind_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsEnabled(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsEnabled(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_IsChecked(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsChecked(BOOL*) override { return E_NOTIMPL; }
  // A submenu can be offered as an item of that kind, but its contents can't be listed.
  HRESULT STDMETHODCALLTYPE get_Children(ICoreWebView2ContextMenuItemCollection**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_CustomItemSelected(ICoreWebView2CustomItemSelectedEventHandler*,
                                                   EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_CustomItemSelected(EventRegistrationToken) override { return E_NOTIMPL; }

  // Public so that ContextMenuItems::names can read it without the allocation that get_Name makes
  // for its caller.
  std::wstring name;

 private:
  COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind_;
};

// The runtime's menu: items the test made, which the shell may remove.
class ContextMenuItems final : public StackObject<ICoreWebView2ContextMenuItemCollection> {
 public:
  // The list holds plain pointers and owns nothing: the test keeps the items alive for as long as
  // the menu is in use.
  explicit ContextMenuItems(std::vector<ContextMenuItem*> offered)
      : StackObject(IID_ICoreWebView2ContextMenuItemCollection), items(std::move(offered)) {}
  // The count follows removals, so a caller that read it before removing an item has to read it
  // again or count down.
  HRESULT STDMETHODCALLTYPE get_Count(UINT32* value) override {
    *value = static_cast<UINT32>(items.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index, ICoreWebView2ContextMenuItem** value) override {
    // The index is unsigned, so this one comparison covers the whole range. In an empty menu even
    // index 0 is refused, and the out parameter is left unwritten.
    if (index >= items.size()) return E_INVALIDARG;
    *value = items[index];
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveValueAtIndex(UINT32 index) override {
    if (index >= items.size()) return E_INVALIDARG;
    // Later items move down by one. After removing index 1 from {back, reload, copy}, copy stands
    // at index 1, so a loop going upwards would skip it if it advanced after a removal. Going from
    // the last index down avoids this.
    items.erase(items.begin() + index);
    return S_OK;
  }
  // The menu can only shrink: items of the shell's own can't be put in.
  HRESULT STDMETHODCALLTYPE InsertValueAtIndex(UINT32, ICoreWebView2ContextMenuItem*) override { return E_NOTIMPL; }
  // The names left, in their order.
  std::vector<std::wstring> names() const {
    // Meant to be read after View::request_context_menu, when the list holds what the shell left
    // in it. The names are copies, so later removals don't change the result.
    std::vector<std::wstring> left;
    for (const auto* item : items) left.push_back(item->name);
    return left;
  }

  std::vector<ContextMenuItem*> items;
};

// Ties a menu to one right-click. The listener can shorten the menu through get_MenuItems or take
// the click over with put_Handled, and the test can observe both.
class ContextMenuArgs final : public StackObject<ICoreWebView2ContextMenuRequestedEventArgs> {
 public:
  // Keeps a reference to the test's own menu, not a copy, so what the listener removes is still
  // removed after these arguments are gone.
  explicit ContextMenuArgs(ContextMenuItems& items)
      : StackObject(IID_ICoreWebView2ContextMenuRequestedEventArgs), items_(items) {}
  HRESULT STDMETHODCALLTYPE get_MenuItems(ICoreWebView2ContextMenuItemCollection** value) override {
    *value = &items_;
    return S_OK;
  }
  // What was clicked is not available, so a listener that depends on the target takes its failure
  // path here.
  HRESULT STDMETHODCALLTYPE get_ContextMenuTarget(ICoreWebView2ContextMenuTarget**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Location(POINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_SelectedCommandId(INT32) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_SelectedCommandId(INT32*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override {
    *value = handled;
    return S_OK;
  }
  // As with permission requests, the listener has to finish with the menu before it returns.
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }
  // FALSE means the runtime would go on to show the menu with whatever items are left.
  BOOL handled = FALSE;

 private:
  ContextMenuItems& items_;
};

// The view: records navigations and posted replies; keeps the handlers of the events
// the shell listens to and of the script's registration. It answers for the
// continuations up to ICoreWebView2_19, as a current runtime does.
class View final : public UnimplementedView {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    // The 18 identifiers from ICoreWebView2_2 to ICoreWebView2_19. Leaving one out would make the
    // view look older for the features of that version only, since each identifier is compared
    // separately.
    static const IID* const kContinuations[] = {&IID_ICoreWebView2_2,  &IID_ICoreWebView2_3,  &IID_ICoreWebView2_4,
                                                &IID_ICoreWebView2_5,  &IID_ICoreWebView2_6,  &IID_ICoreWebView2_7,
                                                &IID_ICoreWebView2_8,  &IID_ICoreWebView2_9,  &IID_ICoreWebView2_10,
                                                &IID_ICoreWebView2_11, &IID_ICoreWebView2_12, &IID_ICoreWebView2_13,
                                                &IID_ICoreWebView2_14, &IID_ICoreWebView2_15, &IID_ICoreWebView2_16,
                                                &IID_ICoreWebView2_17, &IID_ICoreWebView2_18, &IID_ICoreWebView2_19};
    for (const IID* continuation : kContinuations) {
      // One pointer serves for each version: the interfaces form a single chain of inheritance, so
      // a pointer to ICoreWebView2_19 can be used as any of the earlier ones.
      if (IsEqualIID(iid, *continuation)) {
        *object = static_cast<ICoreWebView2_19*>(this);
        return S_OK;
      }
    }
    // What remains is IUnknown and the first ICoreWebView2, which the base answers for, or an
    // identifier that gets E_NOINTERFACE.
    return UnimplementedView::QueryInterface(iid, object);
  }
  // Only records the address. It doesn't change source or call the navigation listeners, so a test
  // that wants those effects follows up with start_navigation, commit_document and
  // complete_navigation.
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    navigations.emplace_back(uri);
    return S_OK;
  }
  // The address of the document the view shows.
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
    *uri = copy_for_caller(source);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
    // Recorded before the callback runs, so on_post can already find the new message at
    // posted.back().
    posted.emplace_back(json);
    // The callback runs inside the shell's own call, before that call returns. It may be empty,
    // hence the check.
    if (on_post) on_post();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    // The text of each script is kept, while only the latest completion handler is: a second
    // registration replaces the first one's handler.
    scripts.emplace_back(script);
    // Returning S_OK means only that the request was accepted. The shell learns the outcome when
    // the test calls finish_script_registration, so a test can look at what it does in between.
    script_added = ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::share(handler);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                   EventRegistrationToken* token) override {
    // There is one slot for this event, so a second listener would take the place of the first.
    // Only navigation_starting keeps several.
    message_received = ComPtr<ICoreWebView2WebMessageReceivedEventHandler>::share(handler);
    // The three events that write a token use different values, 1 to 3, so the shell's tokens for
    // them can be told apart. The remove methods here don't look at the value.
    token->value = 1;
    return S_OK;
  }
  // The token can be ignored because there is only one listener to remove. After this, send drops
  // its message, which lets a test check that a shell that stopped listening hears nothing more.
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken) override {
    message_received.reset();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* handler,
                                               EventRegistrationToken* token) override {
    content_loading = ComPtr<ICoreWebView2ContentLoadingEventHandler>::share(handler);
    token->value = 2;
    return S_OK;
  }
  // As with messages, a removed listener makes commit_document do nothing.
  HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken) override {
    content_loading.reset();
    return S_OK;
  }
  // The matching remove method is not overridden and still answers E_NOTIMPL, so this listener
  // stays registered for the life of the view.
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                              EventRegistrationToken* token) override {
    process_failed = ComPtr<ICoreWebView2ProcessFailedEventHandler>::share(handler);
    token->value = 3;
    return S_OK;
  }
  // Every listener of navigations starting (the guard and the page view).
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                   EventRegistrationToken*) override {
    // Listeners are added in the order they register, and start_navigation calls them in that
    // order. The token is not written, and removing one of them is refused by the base class.
    navigation_starting.push_back(ComPtr<ICoreWebView2NavigationStartingEventHandler>::share(handler));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                                                    EventRegistrationToken*) override {
    // Keeps one listener, the latest, and doesn't write the token.
    navigation_completed = ComPtr<ICoreWebView2NavigationCompletedEventHandler>::share(handler);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* handler,
                                                    EventRegistrationToken*) override {
    // With no listener registered, request_permission reports the default state, so a test can
    // tell a shell that never listened from one that refused.
    permission_requested = ComPtr<ICoreWebView2PermissionRequestedEventHandler>::share(handler);
    return S_OK;
  }
  // ICoreWebView2_11
  HRESULT STDMETHODCALLTYPE add_ContextMenuRequested(ICoreWebView2ContextMenuRequestedEventHandler* handler,
                                                     EventRegistrationToken*) override {
    // The shell has to query the view for ICoreWebView2_11 before it can call this, and
    // QueryInterface above grants that.
    context_menu_requested = ComPtr<ICoreWebView2ContextMenuRequestedEventHandler>::share(handler);
    return S_OK;
  }
  // What the page scheme registers: accepted, never raised here.
  HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler*,
                                                        EventRegistrationToken*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler*,
                                                   EventRegistrationToken*) override {
    return S_OK;
  }
  // Accepting the filter without storing it is enough for the registration to go through. No
  // resource request is raised by this view, so there is nothing to filter.
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR, COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler*,
                                                     EventRegistrationToken*) override {
    return S_OK;
  }

  // The runtime's answers and events.
  void finish_script_registration(HRESULT result) {
    // The copy keeps the handler in hand during the call, even if the handler registers another
    // script and so replaces script_added. The slot is not emptied, so calling this twice invokes
    // the same handler twice.
    auto handler = script_added;
    // The script's id is passed whatever the result is, so for a failure the listener has to judge
    // by the HRESULT and not by whether there is an id.
    if (handler) handler->Invoke(result, L"{script-1}");
  }
  // The sender is given separately from source, so a test can pose as a document other than the
  // one shown and check that the shell looks at the address.
  void send(const std::wstring& sender, const std::wstring& json) {
    // The arguments live on this stack frame and are gone when the call returns, so a listener has
    // to copy what it needs before then.
    MessageArgs args(sender, json);
    if (message_received) message_received->Invoke(this, &args);
  }
  // The view shows the next document from here (its commit).
  void commit_document() {
    // No arguments object is passed, so the listener can rely only on the event itself. It doesn't
    // change source either: a test that moves to another address sets that first.
    if (content_loading) content_loading->Invoke(this, nullptr);
  }
  void fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    // The kind is passed on as it is, and the listener has finished its work when this returns.
    // Nothing else about the view changes, so it can still be used afterwards, as after the loss
    // of a render process.
    ProcessFailedArgs args(kind);
    if (process_failed) process_failed->Invoke(this, &args);
  }
  // A navigation to uri, numbered id, starts; whether a listener refused it.
  bool start_navigation(const std::wstring& uri, UINT64 id) {
    NavigationStartingArgs args(uri, id);
    // All listeners share one arguments object and each is called, even after an earlier one
    // refused. If the first cancels and the second does nothing, the result is true. A listener
    // must not register another during its call, because that would change the vector being
    // walked.
    for (const auto& handler : navigation_starting) handler->Invoke(this, &args);
    // Comparing with FALSE turns the Windows BOOL, an int, into a plain bool: whatever is not zero
    // counts as refused.
    return args.cancelled != FALSE;
  }
  void complete_navigation(const NavigationEnd& end) {
    // The id is not checked against the navigations that were started, so a test can also report
    // the end of an old or unknown one and see whether the shell ignores it.
    NavigationCompletedArgs args(end);
    if (navigation_completed) navigation_completed->Invoke(this, &args);
  }
  // The state the shell gave the request, and whether it took it as handled.
  std::pair<COREWEBVIEW2_PERMISSION_STATE, bool> request_permission(const std::wstring& uri,
                                                                    COREWEBVIEW2_PERMISSION_KIND kind) {
    PermissionArgs args(uri, kind);
    if (permission_requested) permission_requested->Invoke(this, &args);
    // A listener that denies the request and marks it handled gives
    // {COREWEBVIEW2_PERMISSION_STATE_DENY, true}, and an untouched request gives
    // {COREWEBVIEW2_PERMISSION_STATE_DEFAULT, false}.
    return {args.state, args.handled != FALSE};
  }
  // Whether the shell took the menu as handled (then none is shown).
  bool request_context_menu(ContextMenuItems& items) {
    // Only the handled flag is returned. What the shell removed shows in the test's own menu,
    // through items.names().
    ContextMenuArgs args(items);
    if (context_menu_requested) context_menu_requested->Invoke(this, &args);
    return args.handled != FALSE;
  }

  // What get_Source reports. It changes only when a test assigns it, so a test can pretend that
  // the view shows some other document.
  std::wstring source = L"app://main/index.html";
  // The addresses passed to Navigate, oldest first, with repeats kept, so the size also tells how
  // often the shell navigated.
  std::vector<std::wstring> navigations;
  std::vector<std::wstring> posted;
  std::vector<std::wstring> scripts;
  // Lets a test act at the moment the shell posts, for instance to leave the loop once a reply has
  // arrived.
  std::function<void()> on_post;
  // Each handler below is empty until the shell registers it, and the methods that raise events
  // check for that. Being public, they also let a test see whether the shell is listening at all.
  ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> script_added;
  ComPtr<ICoreWebView2WebMessageReceivedEventHandler> message_received;
  ComPtr<ICoreWebView2ContentLoadingEventHandler> content_loading;
  ComPtr<ICoreWebView2ProcessFailedEventHandler> process_failed;
  std::vector<ComPtr<ICoreWebView2NavigationStartingEventHandler>> navigation_starting;
  ComPtr<ICoreWebView2NavigationCompletedEventHandler> navigation_completed;
  ComPtr<ICoreWebView2PermissionRequestedEventHandler> permission_requested;
  ComPtr<ICoreWebView2ContextMenuRequestedEventHandler> context_menu_requested;
};

class Controller final : public UnimplementedController {
 public:
  // The view is borrowed: the test declares it before the controller and keeps it alive for as
  // long as the shell may call it.
  explicit Controller(View& view) : view_(view) {}
  // Hands out the same view each time it is asked, so what the shell registers through this
  // pointer is found on the test's own View object.
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override {
    *view = &view_;
    return S_OK;
  }
  // The calls about size, visibility, focus and position succeed without being recorded. They have
  // to succeed so that the shell's set-up isn't cut short by the E_NOTIMPL of the base class.
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Close() override {
    // Counted rather than flagged, so a test can tell a controller closed twice from one closed
    // once. The view is left alone and keeps its listeners, so events can still be raised after
    // the close.
    ++closed;
    return S_OK;
  }
  int closed = 0;

 private:
  View& view_;
};

// The environment: keeps the handler of the controller's creation until the test
// answers it.
class Environment final : public StackObject<ICoreWebView2Environment> {
 public:
  // Answers for the first version of the environment only, so a query for a later one gets
  // E_NOINTERFACE and the shell has to manage with the methods below.
  Environment() : StackObject(IID_ICoreWebView2Environment) {}
  HRESULT STDMETHODCALLTYPE
  CreateCoreWebView2Controller(HWND, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    // The count rises with each request and isn't lowered when one is answered, so it shows
    // whether the shell asked again after a failure.
    ++controllers_asked;
    // One request is kept at a time: if a second comes before the first is answered, the first
    // handler is replaced.
    controller_created = ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::share(handler);
    return S_OK;
  }
  // The environment makes no responses for the page's resources, which fits a view that raises no
  // resource requests.
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream*, int, LPCWSTR, LPCWSTR,
                                                      ICoreWebView2WebResourceResponse**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(ICoreWebView2NewBrowserVersionAvailableEventHandler*,
                                                           EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken) override { return E_NOTIMPL; }

  void finish_controller(HRESULT result, ICoreWebView2Controller* controller) {
    // The slot is emptied before the handler runs. If the handler asks for another controller, the
    // new request lands in the empty slot and stays there, and a second call without a new request
    // does nothing.
    auto handler = std::exchange(controller_created, {});
    // The result and the pointer are passed on unchecked. To play a failure, a test passes a
    // failing HRESULT with a null controller.
    if (handler) handler->Invoke(result, controller);
  }

  int controllers_asked = 0;
  ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> controller_created;
};

#pragma GCC diagnostic pop

// The loader: each request is refused at once with refuse_next (then forgotten), or
// kept until the test answers it.
class Factory final : public EnvironmentFactory {
 public:
  // The method is const in the interface, which is why the members it writes to are mutable. The
  // options are not looked at.
  HRESULT create_environment(const std::wstring& folder, ICoreWebView2EnvironmentOptions*,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) const override {
    // Counting and recording come before the refusal, so refused requests are included in both.
    ++requests;
    data_folders.push_back(folder);
    // The refusal is spent as it is returned. With refuse_next set to E_FAIL, the first request
    // returns E_FAIL and keeps no handler; the second finds S_OK, keeps its handler and waits for
    // finish_environment. This lets a test check that the shell recovers on its next try.
    if (FAILED(refuse_next)) return std::exchange(refuse_next, S_OK);
    environment_created = ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::share(handler);
    return S_OK;
  }
  void finish_environment(HRESULT result, ICoreWebView2Environment* environment) {
    // Emptied before the call for the same reason as in finish_controller: the handler may start a
    // new request at once, and that one must not be lost.
    auto handler = std::exchange(environment_created, {});
    if (handler) handler->Invoke(result, environment);
  }

  // Only a failing HRESULT counts as a refusal. Any success code leaves requests to be kept.
  mutable HRESULT refuse_next = S_OK;
  mutable int requests = 0;
  // One entry for each request, in order, so its size equals requests.
  mutable std::vector<std::wstring> data_folders;
  mutable ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> environment_created;
};

// A timer the test fires by hand, remembering each delay it was started with.
class Timer final : public app::LoopTimer {
 public:
  // Starting again replaces the pending work and adds to the delays: three starts leave three
  // delays but only the last callback. The parameter named fire hides the method of the same name
  // inside this function.
  void start(std::chrono::milliseconds delay, std::function<void()> fire) override {
    delays.push_back(delay);
    pending = std::move(fire);
  }
  // Drops the work but keeps the delays, so a test can still check how the timer was used before.
  void cancel() override { pending = nullptr; }
  // Runs the pending work, as the loop would once the delay has passed.
  void fire() {
    // The work is taken out before it runs, so a callback that starts the timer again keeps its
    // new work. With nothing pending, because it was cancelled or has already fired, this does
    // nothing.
    if (auto work = std::exchange(pending, nullptr)) work();
  }

  // Shows both how often the timer was started and for how long. No time passes by itself here, so
  // the values matter only to the test that compares them.
  std::vector<std::chrono::milliseconds> delays;
  // Empty means the timer isn't running. Tests read it as a condition to check that a countdown
  // was stopped.
  std::function<void()> pending;
};

}  // namespace tovrin::windows_shell::stand_in
