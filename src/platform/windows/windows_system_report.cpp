#include "platform/windows/windows_system_report.hpp"

#include <windows.h>

#include <string>

namespace tovrin {
namespace {

// ntdll's own, not in the SDK's import libraries under these names; looked up at run
// time. The wine_* ones exist only in Wine's ntdll, which is how Wine is told apart.
using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
using WineVersionFunction = const char*(CDECL*)();
using WineHostVersionFunction = void(CDECL*)(const char** sysname, const char** release);

template <class Function>
Function ntdll_function(const char* name) {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return nullptr;
  // A procedure's address is converted to its real type; the cast is how Win32 hands it.
  return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(ntdll, name)));
}

std::string windows_version() {
  const auto get_version = ntdll_function<RtlGetVersionFunction>("RtlGetVersion");
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  if (get_version == nullptr || get_version(&version) != 0) return "Windows (version not known)";
  return "Windows " + std::to_string(version.dwMajorVersion) + "." + std::to_string(version.dwMinorVersion) +
         " (build " + std::to_string(version.dwBuildNumber) + ")";
}

std::string text_or(const char* text, const char* fallback) {
  return text != nullptr && *text != '\0' ? std::string(text) : std::string(fallback);
}

}  // namespace

std::vector<ReportFact> WindowsSystemReport::facts() {
  std::vector<ReportFact> facts{{"Operating system", windows_version()}};
  if (const auto wine_version = ntdll_function<WineVersionFunction>("wine_get_version")) {
    std::string wine = text_or(wine_version(), "version not known");
    if (const auto host_version = ntdll_function<WineHostVersionFunction>("wine_get_host_version")) {
      const char* sysname = nullptr;
      const char* release = nullptr;
      host_version(&sysname, &release);
      wine += " on " + text_or(sysname, "an unknown system") + (release != nullptr ? std::string(" ") + release : "");
    }
    facts.push_back({"Wine", wine});
  }
  return facts;
}

}  // namespace tovrin
