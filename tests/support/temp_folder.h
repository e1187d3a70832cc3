#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

namespace kormal::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder() {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() /
            ("kormal-test-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Writes `content` to the relative path, creating folders on the way.
  std::filesystem::path write(std::string_view relative, std::string_view content = {}) const {
    const auto file = path_ / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
    return file;
  }

 private:
  std::filesystem::path path_;
};

// Sets a file's modification time to `seconds` (plus `nanoseconds`) after 1970-01-01 UTC.
inline void set_mtime(const std::filesystem::path& path, long long seconds, long nanoseconds = 0) {
  using namespace std::chrono;
  const auto system_time =
      sys_seconds(std::chrono::seconds(seconds)) + std::chrono::nanoseconds(nanoseconds);
  std::filesystem::last_write_time(path, file_clock::from_sys(system_time));
}

}  // namespace kormal::testing
