#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "shell/app.h"

namespace kormal::shell {

// What the shell needs to know of the application it runs. The pages themselves come from the
// page table (page_table.h).
struct AppContext {
  std::string_view name;         // the application's name as the shell reports it to pages
  std::string_view version;      // "major.minor.patch"
  std::string_view description;  // identity only
  std::string_view identifier;   // names the application to the platform
  WindowDescription main_window;
  // Square, 8-bit RGBA, rows top to bottom: the icon of every window.
  int icon_size = 0;
  std::span<const std::uint8_t> icon_rgba;
};

}  // namespace kormal::shell
