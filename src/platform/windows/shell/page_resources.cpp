#include "platform/windows/shell/page_resources.hpp"

// windows.h first: the others build on its definitions.
#include <windows.h>

#include <zlib.h>

#include "platform/windows/wide_text.hpp"

namespace tovrin::windows_shell {
namespace {

// 32 + MAX_WBITS: zlib reads the gzip framing (and would read a zlib one as well).
constexpr int kGzipWindowBits = 32 + MAX_WBITS;

Result<std::string> inflate_resource(const unsigned char* data, std::size_t size, std::string_view path) {
  z_stream stream{};
  if (inflateInit2(&stream, kGzipWindowBits) != Z_OK) return Error{"cannot inflate the page file " + std::string(path)};
  stream.next_in = const_cast<unsigned char*>(data);  // zlib's interface; it only reads
  stream.avail_in = static_cast<uInt>(size);
  std::string text;
  char buffer[16384];
  int status = Z_OK;
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<unsigned char*>(buffer);
    stream.avail_out = sizeof buffer;
    status = inflate(&stream, Z_NO_FLUSH);
    text.append(buffer, sizeof buffer - stream.avail_out);
  }
  inflateEnd(&stream);
  if (status != Z_STREAM_END) return Error{"the page file " + std::string(path) + " in the program is damaged"};
  return text;
}

}  // namespace

Result<std::optional<std::string>> load_page_file(std::string_view path) {
  // Flat names only: the page's files sit side by side below the origin.
  if (!path.starts_with('/') || path.size() < 2 || path.find_first_of("/\\", 1) != std::string_view::npos) {
    return std::optional<std::string>{};
  }
  const std::wstring name = wide_text::from_utf8(path.substr(1));
  HMODULE module = ::GetModuleHandleW(nullptr);
  HRSRC resource = ::FindResourceW(module, name.c_str(), RT_RCDATA);
  if (resource == nullptr) return std::optional<std::string>{};
  HGLOBAL loaded = ::LoadResource(module, resource);
  const void* data = loaded != nullptr ? ::LockResource(loaded) : nullptr;
  if (data == nullptr) return Error{"cannot load the page file " + std::string(path) + " from the program"};
  auto text = inflate_resource(static_cast<const unsigned char*>(data), ::SizeofResource(module, resource), path);
  if (!text) return std::move(text).take_error();
  return std::optional<std::string>(std::move(*text));
}

}  // namespace tovrin::windows_shell
