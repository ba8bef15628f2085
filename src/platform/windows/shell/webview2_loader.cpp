/*
 * Loads the WebView2 loader DLL from the executable's own folder and decides whether the installed
 * runtime is new enough for the page. load() must succeed first: it resolves the two entry points
 * that the other methods call through stored pointers. A version string then goes from
 * runtime_version() to the free usable_runtime_version(), which compares it with the minimum and
 * either passes it on or turns it into an error text for the user. The two HRESULT predicates tell
 * a missing runtime from one uninstalled under the process.
 */
#include "platform/windows/shell/webview2_loader.hpp"

#include <array>
#include <charconv>
#include <utility>

#include "core/file_io.hpp"
#include "platform/windows/executable_path.hpp"
#include "platform/windows/wide_text.hpp"

namespace tovrin::windows_shell {
namespace {

constexpr const wchar_t* kLoaderName = L"WebView2Loader.dll";

// GetProcAddress hands out a generic function pointer; void(*)() is the type GCC
// accepts a cast from without a warning.
template <typename Function>
Function find_function(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
}

constexpr const char* kRuntimeDownload = "https://go.microsoft.com/fwlink/p/?LinkId=2124703";

// The four numbers of a version, up to a space and the channel's name after it.
std::optional<std::array<unsigned long, 4>> version_numbers(std::string_view version) {
  // Without a space, find gives npos and substr keeps the whole text; "132.0.2957.11 beta" becomes
  // "132.0.2957.11".
  version = version.substr(0, version.find(' '));
  std::array<unsigned long, 4> numbers{};
  const char* at = version.data();
  const char* end = version.data() + version.size();
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i > 0) {
      // Exactly four parts are required: "110.0.1587" fails here at the fourth, because the text
      // has already ended.
      if (at == end || *at != '.') return std::nullopt;
      ++at;
    }
    const auto [next, error] = std::from_chars(at, end, numbers[i]);
    if (error != std::errc{} || next == at) return std::nullopt;
    at = next;
  }
  // Leftover characters make the whole version unreadable, so "1.2.3.4.5" is refused rather than
  // cut to four parts.
  if (at != end) return std::nullopt;
  return numbers;
}

}  // namespace

std::string outdated_runtime_text(std::string_view installed) {
  return "the Microsoft Edge WebView2 Runtime here is version " + std::string(installed) + ", older than the " +
         std::string(kMinimumRuntimeVersion) + " Tovrin Bridge needs; update the Microsoft Edge WebView2 Runtime (" +
         kRuntimeDownload + ", or Windows Update) and start Tovrin Bridge again";
}

std::optional<int> compare_runtime_versions(std::string_view a, std::string_view b) {
  const auto first = version_numbers(a);
  const auto second = version_numbers(b);
  if (!first || !second) return std::nullopt;
  if (*first < *second) return -1;
  if (*first > *second) return 1;
  return 0;
}

Result<std::string> usable_runtime_version(std::string installed) {
  const std::optional<int> order = compare_runtime_versions(installed, kMinimumRuntimeVersion);
  // An empty order means "unreadable", not "too old", so it has to be tested before it is
  // dereferenced.
  if (order && *order < 0) return Error{outdated_runtime_text(installed)};
  return installed;
}

bool means_missing_runtime(HRESULT result) { return result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND); }

bool means_runtime_changed(HRESULT result) { return result == HRESULT_FROM_WIN32(ERROR_PRODUCT_UNINSTALLED); }

Result<WebView2Loader> WebView2Loader::load() {
  auto executable = current_executable_path();
  if (!executable) return std::move(executable).take_error();
  const std::filesystem::path loader_path = executable->parent_path() / kLoaderName;
  // Kept loaded until the process ends: the runtime calls back into it.
  HMODULE module = ::LoadLibraryExW(loader_path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) {
    // Read at once, before the text conversion and string building below can overwrite the
    // thread's last error.
    const auto code = static_cast<int>(::GetLastError());
    return Error{"cannot load " + wide_text::to_utf8(loader_path.wstring()).value_or("WebView2Loader.dll") +
                 ", which belongs beside the program (reinstall Tovrin Bridge): " + file_io::os_error_text(code)};
  }
  WebView2Loader loader;
  loader.create_environment_ = find_function<CreateEnvironment>(module, "CreateCoreWebView2EnvironmentWithOptions");
  loader.runtime_version_ = find_function<RuntimeVersion>(module, "GetAvailableCoreWebView2BrowserVersionString");
  // Both pointers are checked here because the methods below call them without a check.
  if (loader.create_environment_ == nullptr || loader.runtime_version_ == nullptr) {
    return Error{
        "WebView2Loader.dll beside the program lacks the functions the bridge needs (reinstall Tovrin Bridge)"};
  }
  return loader;
}

Result<std::string> WebView2Loader::runtime_version() const {
  // The loader allocates this string with the COM task allocator, and the caller has to free it on
  // every path.
  LPWSTR version = nullptr;
  const HRESULT result = runtime_version_(nullptr, &version);
  // Older loaders report a missing runtime as success without a version.
  if (FAILED(result) || version == nullptr) {
    if (version != nullptr) ::CoTaskMemFree(version);
    return Error{kMissingRuntimeText};
  }
  // Copied out before the buffer is freed.
  std::string text = wide_text::to_utf8(version).value_or("");
  ::CoTaskMemFree(version);
  return text;
}

Result<std::string> WebView2Loader::usable_runtime_version() const {
  auto installed = runtime_version();
  if (!installed) return installed;
  // The qualification is needed: inside the class the plain name finds this member, which hides
  // the free function.
  return windows_shell::usable_runtime_version(std::move(*installed));
}

HRESULT WebView2Loader::create_environment(const std::wstring& user_data_folder,
                                           ICoreWebView2EnvironmentOptions* options,
                                           ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) const {
  // The null folder selects the installed runtime, the same choice runtime_version() makes, so the
  // version checked is the one used. The HRESULT covers only the start of the creation; the
  // environment itself reaches the handler later.
  return create_environment_(nullptr, user_data_folder.c_str(), options, handler);
}

}  // namespace tovrin::windows_shell
