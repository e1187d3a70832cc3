#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace kormal::api {

// Bodies of the four blocking catalogue commands; they run on the main thread and query the host
// over the session of the last log-in.
std::expected<bool, std::string> check_library_exists(std::string_view libl);
std::expected<std::string, std::string> check_server_exists(std::string_view ravelint,
                                                            std::string_view serverid);
std::expected<std::vector<std::string>, std::string> get_ravelint_list();
std::expected<std::vector<std::string>, std::string> get_ravelint_servers(std::string_view libl);

}  // namespace kormal::api
