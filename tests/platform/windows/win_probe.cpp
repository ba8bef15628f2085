// win_probe: looks at and changes what the bridge keeps in Windows, the way another
// program would, for the tests. Only the system's own functions are used here,
// never the bridge's code. Output is UTF-8 on standard output.
//
//   win_probe error CODE                  FormatMessageW's text, trailing white space removed
//   win_probe appdata                     the RoamingAppData known folder
//   win_probe cred-read                   the token's credential as JSON, or "none"
//   win_probe cred-write-blob HEX         stores these blob bytes under the token's target
//   win_probe reg-read HIVE               the Run value "Tovrin Bridge", or "none" (HIVE: HKLM, HKCU)
//   win_probe reg-write HIVE TEXT         writes the Run value as given
//   win_probe reg-delete HIVE             removes the Run value
//   win_probe approval-read HIVE          the StartupApproved\Run value as hex, or "none"
//   win_probe approval-write HIVE HEX     creates the approval list if needed and writes the value
//   win_probe approval-delete HIVE        removes the approval list itself (it is not there
//                                         until Explorer or this probe makes it)
//   win_probe version-info FILE           the version resource as JSON: the fixed file and
//                                         product versions and the US English strings
//   win_probe icon-images FILE ID         how many images the icon group ID holds
//   win_probe manifest FILE               the application manifest (resource 1) as stored
//   win_probe message-box TITLE SECONDS   waits for a message box with this title, prints
//                                         its text and presses its OK button
//   win_probe wait-message-box TITLE SECONDS  the same, leaving the box open
//   win_probe folder NAME                 a known folder: local (LocalAppData), roaming, programs
//                                         (the Start menu's Programs)
//   win_probe shortcut-target PATH        the program a .lnk file starts
//   win_probe run-and-wait PROGRAM ARGS   runs it and waits for it and the processes it started
//                                         (an NSIS uninstaller hands over to a copy of itself);
//                                         its exit status is the first non-zero one of them

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>
#include <tlhelp32.h>
#include <wincred.h>
#include <winver.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr const wchar_t* kTarget = L"api-token.com.tovrin.bridge";
constexpr const wchar_t* kValueName = L"Tovrin Bridge";
constexpr const wchar_t* kRunKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* kApprovedKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

std::string utf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int size =
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size, nullptr, nullptr);
  return out;
}

std::wstring wide(const std::string& text) {
  if (text.empty()) return {};
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

std::string hex(const BYTE* data, std::size_t size) {
  std::string out;
  char digits[3];
  for (std::size_t i = 0; i < size; ++i) {
    std::snprintf(digits, sizeof digits, "%02x", data[i]);
    out += digits;
  }
  return out;
}

std::vector<BYTE> bytes_of(const std::string& hex_text) {
  std::vector<BYTE> out;
  for (std::size_t i = 0; i + 1 < hex_text.size(); i += 2) {
    out.push_back(static_cast<BYTE>(std::stoul(hex_text.substr(i, 2), nullptr, 16)));
  }
  return out;
}

std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

HKEY hive_of(const std::string& name) { return name == "HKLM" ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

int fail(const char* what, DWORD code) {
  std::fprintf(stderr, "win_probe: %s failed: %lu\n", what, code);
  return 1;
}

int print(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}

int error_text(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (length == 0) return fail("FormatMessageW", ::GetLastError());
  std::wstring text(buffer, length);
  ::LocalFree(buffer);
  while (!text.empty() && std::wcschr(L" \t\r\n", text.back())) text.pop_back();
  return print(utf8(text));
}

int appdata() {
  wchar_t* folder = nullptr;
  if (FAILED(::SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder)))
    return fail("SHGetKnownFolderPath", 0);
  const std::string text = utf8(folder);
  ::CoTaskMemFree(folder);
  return print(text);
}

int folder(const std::string& name) {
  const KNOWNFOLDERID* id = name == "local"      ? &FOLDERID_LocalAppData
                            : name == "programs" ? &FOLDERID_Programs
                                                 : &FOLDERID_RoamingAppData;
  wchar_t* path = nullptr;
  if (FAILED(::SHGetKnownFolderPath(*id, 0, nullptr, &path))) return fail("SHGetKnownFolderPath", 0);
  const std::string text = utf8(path);
  ::CoTaskMemFree(path);
  return print(text);
}

int shortcut_target(const std::string& path) {
  if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return fail("CoInitializeEx", 0);
  IShellLinkW* link = nullptr;
  HRESULT result = ::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                      reinterpret_cast<void**>(&link));
  if (FAILED(result)) return fail("CoCreateInstance", static_cast<DWORD>(result));
  IPersistFile* file = nullptr;
  result = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
  if (SUCCEEDED(result)) result = file->Load(wide(path).c_str(), STGM_READ);
  wchar_t target[MAX_PATH] = {};
  if (SUCCEEDED(result)) result = link->GetPath(target, MAX_PATH, nullptr, 0);
  if (file != nullptr) file->Release();
  link->Release();
  if (FAILED(result)) return fail("reading the shortcut", static_cast<DWORD>(result));
  return print(utf8(target));
}

int run_and_wait(const std::vector<std::string>& command_line) {
  std::wstring line;
  for (const auto& part : command_line) {
    if (!line.empty()) line += L' ';
    line += part.find(' ') == std::string::npos ? wide(part) : L"\"" + wide(part) + L"\"";
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return fail("CreateProcessW", ::GetLastError());
  }
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  ::GetExitCodeProcess(process.hProcess, &status);
  // Its children outlive it; the process is kept open until here, so its id cannot
  // have been given to another process yet.
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return fail("CreateToolhelp32Snapshot", ::GetLastError());
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
    if (entry.th32ParentProcessID != process.dwProcessId) continue;
    // A program that is the first to want a desktop starts the desktop's explorer as
    // its own child, and that explorer lives as long as the desktop: it is Windows',
    // not the program's.
    if (::_wcsicmp(entry.szExeFile, L"explorer.exe") == 0 || ::_wcsicmp(entry.szExeFile, L"conhost.exe") == 0) {
      continue;
    }
    std::fprintf(stderr, "win_probe: waiting for %s\n", utf8(entry.szExeFile).c_str());
    HANDLE child = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
    if (child == nullptr) continue;  // already gone
    ::WaitForSingleObject(child, INFINITE);
    DWORD child_status = 0;
    if (status == 0 && ::GetExitCodeProcess(child, &child_status)) status = child_status;
    ::CloseHandle(child);
  }
  ::CloseHandle(snapshot);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return static_cast<int>(status);
}

int cred_read() {
  CREDENTIALW* credential = nullptr;
  if (!::CredReadW(kTarget, CRED_TYPE_GENERIC, 0, &credential)) {
    if (::GetLastError() == ERROR_NOT_FOUND) return print("none");
    return fail("CredReadW", ::GetLastError());
  }
  std::string out = "{\"type\":" + std::to_string(credential->Type) +
                    ",\"persist\":" + std::to_string(credential->Persist) +
                    ",\"userName\":" + json_string(credential->UserName ? utf8(credential->UserName) : "") +
                    ",\"blob\":" + json_string(hex(credential->CredentialBlob, credential->CredentialBlobSize)) + "}";
  ::CredFree(credential);
  return print(out);
}

int cred_write_blob(const std::string& hex_text) {
  std::vector<BYTE> blob = bytes_of(hex_text);
  std::wstring target(kTarget);
  std::wstring user(L"api-token");
  CREDENTIALW credential{};
  credential.Type = CRED_TYPE_GENERIC;
  credential.TargetName = target.data();
  credential.CredentialBlobSize = static_cast<DWORD>(blob.size());
  credential.CredentialBlob = blob.empty() ? nullptr : blob.data();
  credential.Persist = CRED_PERSIST_ENTERPRISE;
  credential.UserName = user.data();
  if (!::CredWriteW(&credential, 0)) return fail("CredWriteW", ::GetLastError());
  return 0;
}

int reg_read(HKEY hive, const wchar_t* key, bool binary) {
  DWORD size = 0;
  const DWORD flags = binary ? RRF_RT_REG_BINARY : RRF_RT_REG_SZ;
  LSTATUS status = ::RegGetValueW(hive, key, kValueName, flags, nullptr, nullptr, &size);
  if (status == ERROR_FILE_NOT_FOUND) return print("none");
  if (status != ERROR_SUCCESS) return fail("RegGetValueW", static_cast<DWORD>(status));
  std::vector<BYTE> data(size);
  status = ::RegGetValueW(hive, key, kValueName, flags, nullptr, data.data(), &size);
  if (status != ERROR_SUCCESS) return fail("RegGetValueW", static_cast<DWORD>(status));
  if (binary) return print(hex(data.data(), size));
  return print(utf8(reinterpret_cast<const wchar_t*>(data.data())));
}

int reg_write(HKEY hive, const wchar_t* key, DWORD type, const BYTE* data, DWORD size) {
  HKEY opened = nullptr;
  LSTATUS status = ::RegCreateKeyExW(hive, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &opened, nullptr);
  if (status != ERROR_SUCCESS) return fail("RegCreateKeyExW", static_cast<DWORD>(status));
  status = ::RegSetValueExW(opened, kValueName, 0, type, data, size);
  ::RegCloseKey(opened);
  if (status != ERROR_SUCCESS) return fail("RegSetValueExW", static_cast<DWORD>(status));
  return 0;
}

int reg_delete(HKEY hive, const wchar_t* key) {
  const LSTATUS status = ::RegDeleteKeyValueW(hive, key, kValueName);
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
    return fail("RegDeleteKeyValueW", static_cast<DWORD>(status));
  return 0;
}

std::string version_number(DWORD high, DWORD low) {
  return std::to_string(HIWORD(high)) + "." + std::to_string(LOWORD(high)) + "." + std::to_string(HIWORD(low)) + "." +
         std::to_string(LOWORD(low));
}

int version_info(const std::string& file) {
  const std::wstring path = wide(file);
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
  if (size == 0) return fail("GetFileVersionInfoSizeW", ::GetLastError());
  std::vector<BYTE> data(size);
  if (!::GetFileVersionInfoW(path.c_str(), 0, size, data.data())) return fail("GetFileVersionInfoW", ::GetLastError());
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!::VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length))
    return fail("VerQueryValueW", 0);
  std::string out =
      "{\"fileVersion\":" + json_string(version_number(fixed->dwFileVersionMS, fixed->dwFileVersionLS)) +
      ",\"productVersion\":" + json_string(version_number(fixed->dwProductVersionMS, fixed->dwProductVersionLS)) +
      ",\"fileType\":" + std::to_string(fixed->dwFileType);
  for (const wchar_t* name : {L"CompanyName", L"FileDescription", L"FileVersion", L"ProductName", L"ProductVersion"}) {
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    wchar_t* value = nullptr;
    if (::VerQueryValueW(data.data(), query.c_str(), reinterpret_cast<void**>(&value), &length) && value != nullptr) {
      out += "," + json_string(utf8(name)) + ":" + json_string(utf8(value));
    }
  }
  return print(out + "}");
}

int icon_images(const std::string& file, const std::string& id) {
  HMODULE module =
      ::LoadLibraryExW(wide(file).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (module == nullptr) return fail("LoadLibraryExW", ::GetLastError());
  HRSRC group = ::FindResourceW(module, MAKEINTRESOURCEW(std::stoi(id)), RT_GROUP_ICON);
  if (group == nullptr) return fail("FindResourceW", ::GetLastError());
  // GRPICONDIR: reserved, type, then the count of images.
  const auto* header = static_cast<const WORD*>(::LockResource(::LoadResource(module, group)));
  if (header == nullptr) return fail("LoadResource", ::GetLastError());
  const WORD count = header[2];
  ::FreeLibrary(module);
  return print(std::to_string(count));
}

int manifest(const std::string& file) {
  HMODULE module =
      ::LoadLibraryExW(wide(file).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (module == nullptr) return fail("LoadLibraryExW", ::GetLastError());
  HRSRC resource = ::FindResourceW(module, MAKEINTRESOURCEW(1), RT_MANIFEST);
  if (resource == nullptr) return fail("FindResourceW", ::GetLastError());
  const auto* data = static_cast<const char*>(::LockResource(::LoadResource(module, resource)));
  if (data == nullptr) return fail("LoadResource", ::GetLastError());
  const std::string text(data, ::SizeofResource(module, resource));
  ::FreeLibrary(module);
  return print(text);
}

int message_box(const std::string& title, const std::string& seconds, bool press) {
  const std::wstring wanted = wide(title);
  const DWORD deadline = ::GetTickCount() + static_cast<DWORD>(std::stoul(seconds)) * 1000;
  HWND box = nullptr;
  // #32770 is the dialog class a message box is made of.
  while ((box = ::FindWindowW(L"#32770", wanted.c_str())) == nullptr) {
    if (::GetTickCount() > deadline) return fail("waiting for the message box", ERROR_TIMEOUT);
    ::Sleep(100);
  }
  // The message box's text is its static control 0xFFFF.
  wchar_t text[4096] = {};
  ::GetDlgItemTextW(box, 0xFFFF, text, static_cast<int>(std::size(text)));
  print(utf8(text));
  std::fflush(stdout);
  if (press) ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const auto arg = [&](std::size_t i) { return i < args.size() ? args[i] : std::string(); };
  const std::string command = arg(0);
  if (command == "error") return error_text(static_cast<DWORD>(std::stoul(arg(1))));
  if (command == "appdata") return appdata();
  if (command == "cred-read") return cred_read();
  if (command == "folder") return folder(arg(1));
  if (command == "shortcut-target") return shortcut_target(arg(1));
  if (command == "run-and-wait") return run_and_wait(std::vector<std::string>(args.begin() + 1, args.end()));
  if (command == "cred-write-blob") return cred_write_blob(arg(1));
  if (command == "version-info") return version_info(arg(1));
  if (command == "icon-images") return icon_images(arg(1), arg(2));
  if (command == "manifest") return manifest(arg(1));
  if (command == "message-box") return message_box(arg(1), arg(2), true);
  if (command == "wait-message-box") return message_box(arg(1), arg(2), false);
  const HKEY hive = hive_of(arg(1));
  if (command == "reg-read") return reg_read(hive, kRunKey, false);
  if (command == "reg-write") {
    const std::wstring text = wide(arg(2));
    return reg_write(hive, kRunKey, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                     static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  }
  if (command == "reg-delete") return reg_delete(hive, kRunKey);
  if (command == "approval-read") return reg_read(hive, kApprovedKey, true);
  if (command == "approval-write") {
    const auto data = bytes_of(arg(2));
    return reg_write(hive, kApprovedKey, REG_BINARY, data.data(), static_cast<DWORD>(data.size()));
  }
  if (command == "approval-delete") {
    const LSTATUS status = ::RegDeleteKeyW(hive, kApprovedKey);
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
      return fail("RegDeleteKeyW", static_cast<DWORD>(status));
    return 0;
  }
  std::fprintf(stderr, "win_probe: unknown command %s\n", command.c_str());
  return 2;
}
