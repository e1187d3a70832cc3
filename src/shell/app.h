#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/json.h"

namespace kormal::shell {

// Identifies one pending page call inside the window that made it.
using CallId = std::uint64_t;

// A window that a command asks for at run time.
struct WindowDescription {
  std::string label;
  // An application page ("readme.html") or, with `external`, a full URL ("file:///...").
  std::string url;
  bool external = false;
  std::string title;
  double width = 1024.0;
  double height = 800.0;
};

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

// The running application as commands see it.
class App {
 public:
  virtual ~App() = default;

  // Absolute path of a resource beside the executable ("bin", "log", "bin/README.md"), or nothing
  // when the folder of the executable cannot be determined.
  virtual std::optional<std::filesystem::path> resource_path(std::string_view relative) const = 0;

  // Callable from any thread. A label that an open window (or one being built) carries is refused
  // at once with an error text; otherwise the window is created later on the main thread, and the
  // caller does not wait for it.
  virtual std::expected<void, std::string> build_window(WindowDescription description) = 0;
};

// A window whose page can call commands. Every method is callable from any thread: events and
// replies sent from one thread reach the page in the order in which they were sent. Whatever is
// sent after the window has closed is dropped.
class Window {
 public:
  virtual ~Window() = default;

  virtual const std::string& label() const = 0;
  virtual App& app() const = 0;

  // `payload_json` is the event's payload as JSON text.
  virtual void emit(std::string_view event, std::string payload_json) = 0;
  virtual void resolve(CallId call, Json value) = 0;
  virtual void reject(CallId call, Json value) = 0;
};

}  // namespace kormal::shell
