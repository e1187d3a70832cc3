#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "api/install_parameters.h"
#include "common/json.h"

namespace kormal::api {

// The IFS folder of the product: an absolute path, valid UTF-8, without quotes, blanks (Unicode
// white space included), control characters or characters that the host's shell reads specially.
// The error text names `field`.
std::expected<void, std::string> validate_ifs_path(std::string_view value, std::string_view field);

// A port: a decimal number from 0 to 65535, digits only (at most five). The error text names
// `field`.
std::expected<void, std::string> validate_port(std::string_view value, std::string_view field);

// Checks every text of `parameters` that goes into a command on the host: the libraries and
// server ids are IBM i names (the Tessivane server may also be empty), KORMAL_IFS an IFS path,
// KORMAL_SERVER_PORT a port. Gives the first failure, which names its key.
std::expected<void, std::string> validate_install_parameters(const InstallParameters& parameters);

// `read_install_parameters` followed by `validate_install_parameters`: what the installation and
// the manual page take from the page's `args` before they emit or send anything.
std::expected<InstallParameters, std::string> read_checked_install_parameters(const Json& args);

}  // namespace kormal::api
