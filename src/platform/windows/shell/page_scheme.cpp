/*
 * Answers the web view's requests for the page's addresses out of the executable's resources.
 * serve_page_scheme sets the filter and the handler once per view; the handler then passes each
 * matching request to answer_page_request. That turns the address into a path, loads the file and
 * puts a response on the event's arguments, with a bare status where a step fails.
 */
#include "platform/windows/shell/page_scheme.hpp"

#include <shlwapi.h>

#include <optional>
#include <string>

#include "app/page/page_files.hpp"
#include "app/page/page_origin.hpp"
#include "platform/windows/shell/com_handler.hpp"
#include "platform/windows/shell/page_resources.hpp"
#include "platform/windows/wide_text.hpp"

namespace tovrin::windows_shell {
namespace {

// Ends every header with CRLF, the last included; an empty list gives an empty string.
std::wstring header_lines(const app::HeaderList& headers) {
  std::string lines;
  for (const auto& [name, value] : headers) lines += name + ": " + value + "\r\n";
  return wide_text::from_utf8(lines);
}

// A response with a text body, for the refusals.
HRESULT respond_with_status(ICoreWebView2Environment* environment, ICoreWebView2WebResourceRequestedEventArgs* args,
                            int status, const wchar_t* reason) {
  ComPtr<ICoreWebView2WebResourceResponse> response;
  const HRESULT result = environment->CreateWebResourceResponse(
      nullptr, status, reason, L"Content-Type: text/plain; charset=utf-8\r\nX-Content-Type-Options: nosniff\r\n",
      response.put());
  if (FAILED(result)) return result;
  return args->put_Response(response.get());
}

}  // namespace

HRESULT answer_page_request(ICoreWebView2Environment* environment, ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  // S_OK with no response set leaves the request to the runtime's own handling.
  if (FAILED(args->get_Request(request.put()))) return S_OK;
  LPWSTR address = nullptr;
  if (FAILED(request->get_Uri(&address)) || address == nullptr) return S_OK;
  // get_Uri's string is the caller's to free, so it is converted first and freed before the
  // returns below.
  const std::optional<std::string> address_text = wide_text::to_utf8(address);
  ::CoTaskMemFree(address);

  // An address that does not convert is refused with 403, like one without a page path.
  const std::optional<std::string> path = address_text ? app::page_file_path(*address_text) : std::nullopt;
  if (!path) return respond_with_status(environment, args, 403, L"Forbidden");
  // Two layers: a failed result means the resource would not load or inflate (500), an empty
  // optional that there is no such file (404).
  auto file = load_page_file(*path);
  if (!file) return respond_with_status(environment, args, 500, L"Internal Server Error");
  if (!*file) return respond_with_status(environment, args, 404, L"Not Found");

  const std::string& bytes = **file;
  // SHCreateMemStream copies the bytes, so the response does not depend on file, which ends with
  // this call.
  auto stream = ComPtr<IStream>::adopt(
      ::SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size())));
  if (!stream) return respond_with_status(environment, args, 500, L"Internal Server Error");
  ComPtr<ICoreWebView2WebResourceResponse> response;
  const std::wstring headers = header_lines(app::page_response_headers(*path));
  const HRESULT result =
      environment->CreateWebResourceResponse(stream.get(), 200, L"OK", headers.c_str(), response.put());
  if (FAILED(result)) return result;
  return args->put_Response(response.get());
}

void serve_page_scheme(ICoreWebView2* view, const ComPtr<ICoreWebView2Environment>& environment) {
  // The event is raised only for addresses that match a filter.
  const std::wstring filter = wide_text::from_utf8(std::string(app::kPageOrigin) + "/*");
  view->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  // The handler captures its own ComPtr to the environment, since it runs long after this call
  // returns.
  auto handler = make_handler<ICoreWebView2WebResourceRequestedEventHandler>(
      IID_ICoreWebView2WebResourceRequestedEventHandler,
      [environment](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
        return answer_page_request(environment.get(), args);
      });
  EventRegistrationToken token{};
  view->add_WebResourceRequested(handler.get(), &token);
}

}  // namespace tovrin::windows_shell
