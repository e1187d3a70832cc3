#pragma once

#include <string>
#include <string_view>

// The remote commands of the catalogue checks and lists, byte for byte as the host expects them.
// The names inserted must have passed `validate_ibmi_name`.

namespace kormal::api {

// system 'CHKOBJ OBJ({library}) objtype(*LIB)'
std::string library_check_command(std::string_view library);
// The number of rows of `server` in the library's server table.
std::string server_count_command(std::string_view library, std::string_view server);
// The port of `server`.
std::string server_port_command(std::string_view library, std::string_view server);
// The libraries that hold a Ravelint server table.
std::string library_list_command();
// The servers of a Ravelint library.
std::string server_list_command(std::string_view library);

}  // namespace kormal::api
