// The answers to the view's app: requests, with stand-ins for the runtime's request,
// event arguments and environment (no WebView2 Runtime runs under Wine): which status,
// which headers, which bytes.

#include <cwchar>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/windows/shell/page_scheme.hpp"
#include "webview_stand_ins.hpp"

namespace tovrin::windows_shell {
namespace {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"  // COM objects, deleted by nobody here

using stand_in::copy_for_caller;
using stand_in::StackObject;

// Each test gives answer_page_request an environment and event arguments that live on the stack,
// then looks at what they recorded. The address goes in through RequestedArgs, get_Request and
// get_Uri. The answer comes back in two calls: CreateWebResourceResponse, whose values Environment
// copies into its Response, and put_Response, which RequestedArgs notes. The methods that return
// E_NOTIMPL are there because the interfaces require them; code that starts to rely on one needs
// it filled in here.
class Request final : public StackObject<ICoreWebView2WebResourceRequest> {
 public:
  explicit Request(std::wstring uri) : StackObject(IID_ICoreWebView2WebResourceRequest), uri_(std::move(uri)) {}
  // By COM convention the caller frees the string it gets, so it is handed a copy and not the
  // buffer of uri_.
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = copy_for_caller(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override {
    *method = copy_for_caller(L"GET");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Content(IStream**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Content(IStream*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders**) override { return E_NOTIMPL; }

 private:
  std::wstring uri_;
};

// The results sit in plain fields for the tests to read, since the getters are not implemented.
// The status stays 0 until the environment has made the response, so one that was never made
// cannot pass for a 200.
class Response final : public StackObject<ICoreWebView2WebResourceResponse> {
 public:
  Response() : StackObject(IID_ICoreWebView2WebResourceResponse) {}
  HRESULT STDMETHODCALLTYPE get_Content(IStream**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Content(IStream*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_StatusCode(int*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_StatusCode(int) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR) override { return E_NOTIMPL; }

  // What the environment was asked to make.
  int status = 0;
  std::wstring reason;
  std::wstring headers;
  std::string body;
};

// There is a single Response for all calls: a second one would overwrite the status and headers
// but append to the body. Use a new Environment for each request, as the loops below do.
class Environment final : public StackObject<ICoreWebView2Environment> {
 public:
  Environment() : StackObject(IID_ICoreWebView2Environment) {}
  HRESULT STDMETHODCALLTYPE
  CreateCoreWebView2Controller(HWND, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** made) override {
    response.status = status;
    response.reason = reason;
    response.headers = headers;
    // Null content is accepted and leaves the body empty, which is what a refusal is checked for.
    if (content != nullptr) {
      // The stream is read from where it stands, in pieces of at most 4096 bytes: 10,000 bytes
      // arrive as 4096, 4096 and 1808, and a read of 0 ends the loop. The count has to be tested
      // as well, because a read at the end of a stream can still report success.
      char buffer[4096];
      ULONG read = 0;
      while (SUCCEEDED(content->Read(buffer, sizeof buffer, &read)) && read > 0) response.body.append(buffer, read);
    }
    *made = &response;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(ICoreWebView2NewBrowserVersionAvailableEventHandler*,
                                                           EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken) override { return E_NOTIMPL; }

  Response response;
};

class RequestedArgs final : public StackObject<ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  explicit RequestedArgs(std::wstring uri)
      : StackObject(IID_ICoreWebView2WebResourceRequestedEventArgs), request_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
    *request = &request_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
    answered = response;
    return S_OK;
  }
  // Without a deferral the answer has to be set before answer_page_request returns, and the tests
  // look for it right after the call.
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override {
    *context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
    return S_OK;
  }

  // No reference is taken: the pointer leads to the environment's own Response and is good only
  // while that environment lives. Null means that no answer was given.
  ICoreWebView2WebResourceResponse* answered = nullptr;

 private:
  Request request_;
};

#pragma GCC diagnostic pop

std::string file_text(const std::string& name) {
  std::ifstream file(std::string(TOVRIN_PAGE_DIR) + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The text is compared exactly, so a directive changed or moved in the handler has to be changed
// here too. It ends in a line break so that it can stand between two other header lines.
const std::wstring kPolicy =
    L"Content-Security-Policy: default-src 'self'; style-src 'self'; script-src 'self'; connect-src 'self' http: "
    L"https:; frame-src 'none'; object-src 'none'; worker-src 'none'; base-uri 'none'; form-action 'none'\r\n";

TEST(PageScheme, EachPageFileGoesOutWholeWithItsTypeAndThePagesRules) {
  const std::vector<std::pair<std::string, std::wstring>> cases = {
      {"index.html", L"text/html; charset=utf-8"},
      {"app.js", L"text/javascript; charset=utf-8"},
      {"style.css", L"text/css; charset=utf-8"},
  };
  for (const auto& [name, type] : cases) {
    Environment environment;
    RequestedArgs args(L"app://main/" + std::wstring(name.begin(), name.end()) + L"?fresh=1");
    ASSERT_EQ(answer_page_request(&environment, &args), S_OK) << name;
    EXPECT_EQ(args.answered, &environment.response) << name;
    EXPECT_EQ(environment.response.status, 200) << name;
    EXPECT_EQ(environment.response.reason, L"OK");
    // The whole block is compared, order included. With nosniff the browser holds to the declared
    // type, so a script or style sheet sent with a wrong one would not be used.
    EXPECT_EQ(environment.response.headers,
              L"Content-Type: " + type + L"\r\n" + kPolicy + L"X-Content-Type-Options: nosniff\r\n")
        << name;
    EXPECT_EQ(environment.response.body, file_text(name)) << name;
  }
}

// The host is judged apart from the path: main without such a file gives 404, any other host here
// 403, even for index.html. main.example begins like main, so comparing only the start of the host
// would not be enough.
TEST(PageScheme, WhatThePageDoesNotHaveIsRefused) {
  const std::vector<std::pair<std::wstring, int>> cases = {
      {L"app://main/missing.js", 404},         {L"app://main/", 404},
      {L"app://main/ui/index.html", 404},      {L"app://other/index.html", 403},
      {L"app://main.example/index.html", 403},
  };
  for (const auto& [address, status] : cases) {
    Environment environment;
    RequestedArgs args(address);
    // A refusal is not a failed call: the handler returns S_OK and puts the 404 or 403 in the
    // response.
    ASSERT_EQ(answer_page_request(&environment, &args), S_OK);
    EXPECT_EQ(args.answered, &environment.response);
    EXPECT_EQ(environment.response.status, status);
    EXPECT_TRUE(environment.response.body.empty());
    EXPECT_NE(environment.response.headers.find(L"X-Content-Type-Options: nosniff"), std::wstring::npos);
  }
}

}  // namespace
}  // namespace tovrin::windows_shell
