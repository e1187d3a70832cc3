/*
 * Builds the manual installation page as one HTML string: the package link, the host folder, the
 * log-on line and the numbered CL commands. Every shown value passes through escape_html. The bin
 * folder's path goes through script_string_in_attribute instead, because it sits inside a
 * single-quoted script string within a double-quoted onclick attribute.
 */
#include "api/manual_page.h"

#include <array>

#include "api/html_text.h"
#include "api/install_commands.h"

namespace kormal::api {
namespace {

std::string without_extended_prefix(std::string text) {
  static constexpr std::string_view kPrefix = R"(\\?\)";
  // The search resumes at the erase point, so every occurrence is removed, not only a leading one;
  // "\\?\C:\x" becomes "C:\x".
  for (auto at = text.find(kPrefix); at != std::string::npos; at = text.find(kPrefix, at))
    text.erase(at, kPrefix.size());
  return text;
}

std::string item(std::string_view text) {
  return "<li>" + escape_html(text) + "</li>";
}

}  // namespace

std::string script_string_in_attribute(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // The script string first: its quote, its escape character and the line terminators.
    if (c == '\\' || c == '\'') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (text.substr(i, 3) == "\u2028" || text.substr(i, 3) == "\u2029") {
      out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      // Skips the two bytes already consumed.
      i += 2;
    } else if (c == '&') {
      // Then the attribute: the page's parser turns these back before the script sees them.
      out += "&amp;";
    } else if (c == '"') {
      out += "&quot;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else {
      out += c;
    }
  }
  return out;
}

std::string manual_page_text(const ManualPageValues& v) {
  std::string items =
      "<li>Logon with a profile with SPCAUT(*ALLOBJ *SECADM *JOBCTL) - do not use QSECOFR</li>";
  // The commands appear on the page in this order.
  const std::array<std::string, 8> commands{
      std::string(kCreateLibrary),    std::string(kClearLibrary),
      remove_install_folder("*ALL"),  copy_package(v.folder, v.package),
      restore_package(v.folder),      copy_service(v.folder),
      std::string(kRestoreInstaller), install_program_call(v.parameters, v.folder, v.version),
  };
  for (const auto& command : commands) items += item(command);

  std::string page = "<div><strong>Copy:</strong></br><div class=\"margin-top-15 margin-1_5-em\">";
  // The link opens the bin folder, while its text shows the package path.
  page += "<a href='#' onclick=\"wizzard.open_file('" + script_string_in_attribute(v.bin_path) +
          "')\">" + escape_html(without_extended_prefix(v.package_path)) + "</a></div>";
  page += "<p><strong>To folder on IBM i:</strong><br><div class=\"margin-top-15 margin-1_5-em\">" +
          escape_html(v.folder) + "</div></p></br>";
  page += "<strong>Do the following on the IBM i:</strong><ol>" + items + "</ol></div>";
  return page;
}

}  // namespace kormal::api
