#pragma once

#include <string>
#include <string_view>

#include "api/install_parameters.h"

namespace kormal::api {

// What the manual instruction page shows.
struct ManualPageValues {
  std::string folder;        // the folder on the host that the package goes to
  std::string package;       // the package's file name, or empty
  std::string version;       // the package's version, or empty
  std::string package_path;  // the package's local path as text, shown as the link text
  std::string bin_path;      // the local folder "bin" as text, opened by the link
  InstallParameters parameters;
};

// The page as one line of HTML: the package's link, the folder to copy it to, the log-on
// instruction and the bare CL commands of the automatic installation (RMDIR's subtree value in
// upper case). Every value is escaped for HTML; the folder "bin" goes into the link's
// `wizzard.open_file('...')` as a single-quoted script string inside a double-quoted attribute,
// escaped for both, so that the script receives the path exactly. The extended-length prefix
// `\\?\` is removed from the link text.
std::string manual_page_text(const ManualPageValues& values);

// `text` as the content of a single-quoted script string that stands in a double-quoted HTML
// attribute.
std::string script_string_in_attribute(std::string_view text);

}  // namespace kormal::api
