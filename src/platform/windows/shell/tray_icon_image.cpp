/*
 * Turns an RGBA picture into an icon by filling two bitmaps in one pass, a 32-bit colour one and a
 * one-bit mask, and handing both to CreateIconIndirect. Each failure path after the colour bitmap
 * exists has to delete what was made so far, since GDI objects are not freed by scope.
 */
#include "platform/windows/shell/tray_icon_image.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tovrin::windows_shell {
namespace {

std::size_t index(int value) { return static_cast<std::size_t>(value); }

}  // namespace

int tray_icon_size() {
  const int size = ::GetSystemMetrics(SM_CXSMICON);
  return size > 0 ? size : 16;
}

Result<HICON> make_tray_icon_image(const app::RgbaImage& image, int size) {
  // The pixel loop reads rgba without bounds checks and relies on this test; nothing has been
  // allocated yet, so returning is enough.
  if (image.width <= 0 || image.height <= 0 || size <= 0 ||
      image.rgba.size() != index(image.width) * index(image.height) * 4) {
    return Error{"Could not create the tray icon: the image's size does not match its pixels."};
  }

  // 32-bit top-down DIB with straight alpha, the form CreateIconIndirect keeps as is.
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = size;
  // A negative height puts row 0 at the top, matching the source's row order; a positive one would
  // turn the picture upside down.
  header.bV5Height = -size;
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = ::GetDC(nullptr);
  HBITMAP color =
      ::CreateDIBSection(screen, reinterpret_cast<const BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
  ::ReleaseDC(nullptr, screen);
  if (color == nullptr || bits == nullptr) return Error{"Could not create the tray icon's bitmap."};

  // The AND mask: one bit a pixel, rows padded to 16 bits, set where the pixel is
  // transparent, for whoever draws the icon without its alpha.
  const std::size_t mask_stride = index((size + 15) / 16 * 2);
  // For size 20 a row takes (20 + 15) / 16 * 2 = 4 bytes. Zero means opaque, so only transparent
  // pixels need a write.
  std::vector<std::uint8_t> mask(mask_stride * index(size), 0);
  auto* pixels = static_cast<std::uint32_t*>(bits);
  for (int y = 0; y < size; ++y) {
    // Division rounds down, so the row stays inside the image: going from 32 rows to 20, y = 19
    // reads row 30.
    const int source_y = y * image.height / size;
    for (int x = 0; x < size; ++x) {
      const int source_x = x * image.width / size;
      const std::uint8_t* rgba = &image.rgba[(index(source_y) * index(image.width) + index(source_x)) * 4];
      // Reorders the bytes to fit the header's masks: R 11, G 22, B 33, A FF in hex becomes
      // 0xFF112233.
      pixels[index(y) * index(size) + index(x)] = std::uint32_t{rgba[3]} << 24 | std::uint32_t{rgba[0]} << 16 |
                                                  std::uint32_t{rgba[1]} << 8 | std::uint32_t{rgba[2]};
      if (rgba[3] == 0) {
        // The leftmost pixel is the highest bit: x = 10 sets 0x20 in the row's second byte.
        mask[index(y) * mask_stride + index(x / 8)] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
      }
    }
  }
  HBITMAP mask_bitmap = ::CreateBitmap(size, size, 1, 1, mask.data());
  if (mask_bitmap == nullptr) {
    ::DeleteObject(color);
    return Error{"Could not create the tray icon's mask."};
  }

  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmMask = mask_bitmap;
  info.hbmColor = color;
  HICON icon = ::CreateIconIndirect(&info);
  // The icon holds copies of both bitmaps.
  ::DeleteObject(mask_bitmap);
  ::DeleteObject(color);
  if (icon == nullptr) return Error{"Could not create the tray icon from its bitmaps."};
  return icon;
}

}  // namespace tovrin::windows_shell
