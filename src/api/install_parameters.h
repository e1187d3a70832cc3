#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "common/json.h"

namespace kormal::api {

// The user's installation choices as the engine reads them from the page's `args`. Texts follow
// the text rule of `install_parameter_text`; the two flags are "YES" or "NO".
struct InstallParameters {
  std::string kormal_libl;           // KORMAL_LIBL: LIB
  std::string ravelint_libl;         // RAVELINT_LIBL: VORLIB
  std::string kormal_server_id;      // KORMAL_SERVER_ID: NEWNAME
  std::string kormal_ifs;            // KORMAL_IFS: IFSPATH
  std::string kormal_server_port;    // KORMAL_SERVER_PORT: NEWNBR
  std::string kormal_create_server;  // KORMAL_CREATE_SERVER: NEWSVR
  std::string kormal_install_demo;   // KORMAL_INSTALL_DEMO: CORP
  std::string tessivane_server_id;   // TESSIVANE_SERVER_ID: TESSIVANE
};

// The text of one key: the value's compact JSON text with every double quote removed and Unicode
// white space trimmed from both ends. A missing key (or `args` that is no object) reads as null.
std::string install_parameter_text(const Json& args, std::string_view key);

// The word of one flag key: "YES" for the integer 1, "NO" for any other non-negative integer. A
// missing flag, or one of any other JSON type, is refused with an error text naming the key.
std::expected<std::string, std::string> install_parameter_flag(const Json& args,
                                                               std::string_view key);

// Reads the eight keys; fails only on a flag that has no word.
std::expected<InstallParameters, std::string> read_install_parameters(const Json& args);

}  // namespace kormal::api
