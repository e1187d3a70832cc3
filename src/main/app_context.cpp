/*
 * Builds the installer's fixed application description once. Its icon is drawn pixel by pixel at
 * compile time into a 32 by 32 RGBA array, and the description points at that array.
 */
#include "main/app_context.h"

#include <array>
#include <cstdint>

namespace kormal {
namespace {

constexpr std::size_t kIconSize = 32;

// A white "K" on a rounded teal square; transparent outside the square.
constexpr std::array<std::uint8_t, kIconSize * kIconSize * 4> make_icon() {
  std::array<std::uint8_t, kIconSize * kIconSize * 4> pixels{};
  constexpr int size = kIconSize;
  constexpr int radius = 6;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      // cx and cy measure how far a pixel lies into a corner zone, past the square inset by the
      // radius; elsewhere both are 0. At (0, 0) both are 6, and 72 exceeds 36, so that pixel stays
      // all zero and transparent.
      const int cx =
          x < radius ? radius - x : (x > size - 1 - radius ? x - (size - 1 - radius) : 0);
      const int cy =
          y < radius ? radius - y : (y > size - 1 - radius ? y - (size - 1 - radius) : 0);
      if (cx * cx + cy * cy > radius * radius) continue;
      // The letter is a vertical bar plus two diagonal bands, where x + y or x - y falls within a
      // four-wide range.
      const bool stem = x >= 9 && x <= 12 && y >= 7 && y <= 24;
      const bool upper_arm = y >= 7 && y <= 16 && x >= 12 && x + y >= 27 && x + y <= 30;
      const bool lower_arm = y >= 15 && y <= 24 && x >= 12 && x - y >= -4 && x - y <= -1;
      const bool letter = stem || upper_arm || lower_arm;
      auto* pixel = &pixels[(static_cast<std::size_t>(y) * kIconSize + x) * 4];
      pixel[0] = letter ? 255 : 31;
      pixel[1] = letter ? 255 : 95;
      pixel[2] = letter ? 255 : 122;
      pixel[3] = 255;
    }
  }
  return pixels;
}

constexpr auto kIcon = make_icon();
static_assert(kIcon.size() == 4096);

}  // namespace

const shell::AppContext& app_context() {
  // A function-local static, built on the first call; icon_rgba views kIcon, which lives for the
  // whole program.
  static const shell::AppContext context{
      .name = "Kormal",
      .version = "2.1.214",
      .description = "Kormal 2.0 installer application",
      .identifier = "brenmoor.kormal.installer",
      .main_window =
          {
              .label = "main",
              .url = "index.html",
              .external = false,
              .title = "Dravenholt Kormal 2.0 installer",
              .width = 1024.0,
              .height = 768.0,
          },
      .icon_size = kIconSize,
      .icon_rgba = kIcon,
  };
  return context;
}

}  // namespace kormal
