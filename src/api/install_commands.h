#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "api/install_parameters.h"

namespace kormal::api {

// The CL commands of an installation and the texts that announce them. The bare commands are what
// the manual instruction page lists; the automatic installation sends each through the host
// shell's `system` utility, inside double quotes, with its values escaped for that place (only a
// `$` of a valid name, or a character of the package's file name, can need it).

// The folder on the host that the package is uploaded to and the installation runs in.
inline constexpr std::string_view kUploadFolder = "/tmp";

// The temporary library that the package is restored into, and the install program in it.
inline constexpr std::string_view kCreateLibrary = "CRTLIB VORPKGTMP";
inline constexpr std::string_view kClearLibrary = "CLRLIB VORPKGTMP";
inline constexpr std::string_view kRestoreInstaller =
    "RSTOBJ OBJ(KORMALINS*) SAVLIB(VORPKGTMP) DEV(*SAVF) SAVF(VORPKGTMP/SERVICE) RSTLIB(VORPKGTMP)";

// RMDIR of the fixed folder /tmp/install; the automatic command writes its subtree value *all,
// the manual page *ALL.
std::string remove_install_folder(std::string_view subtree);
// Copies the uploaded package into the save file VORPKGTMP/VORPKG.
std::string copy_package(std::string_view folder, std::string_view package);
// Restores the package's folder /dist/kormal/package into {folder}/install.
std::string restore_package(std::string_view folder);
// Copies the restored service save file into VORPKGTMP/SERVICE.
std::string copy_service(std::string_view folder);
// The call of the install program with its ten parameters, in their order.
std::string install_program_call(const InstallParameters& parameters, std::string_view folder,
                                 std::string_view version);

// The command lists of the automatic installation, each command ending with a line feed.
std::vector<std::string> preparation_batch_1(std::string_view package, std::string_view folder);
std::vector<std::string> preparation_batch_2();
std::vector<std::string> install_list(const InstallParameters& parameters, std::string_view folder,
                                      std::string_view version);

// The query of the installation's first check: the library's own row of its Ravelint server
// table.
std::string ravelint_library_query(std::string_view library);

// Texts of the installation sequence's own records.
inline constexpr std::string_view kFirstIntroLine =
    "Installing please wait this may take some time\n";
inline constexpr std::string_view kSecondIntroLine = "This typically takes 5 - 10 mins.\n";
// The page finds these two blocks by exact comparison and replaces them when their phase ends.
std::string phase_block(std::string_view phase);  // "Preparing" or "Installing"
std::string command_line(std::string_view call);  // "Command is > {call} &lt;" (shows as "<")
std::string closing_line(bool aborted);

}  // namespace kormal::api
