#include "api/joblog.h"

#include <array>

namespace kormal::api {

std::string joblog_file_name(const std::tm& local_time) {
  std::array<char, 32> stamp{};
  const std::size_t length =
      std::strftime(stamp.data(), stamp.size(), "%Y%m%d-%H%M%S", &local_time);
  return "joblog-" + std::string(stamp.data(), length) + ".pdf";
}

std::string joblog_file_name_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return joblog_file_name(local);
}

}  // namespace kormal::api
