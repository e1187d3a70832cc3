/*
 * Builds the CL command texts of an installation and the texts that announce its phases in the
 * page's log. The single-command builders join fixed pieces with the caller's values as they are,
 * giving the bare commands; the batch builders wrap each of these in a `system` shell line, where
 * the CL text is escaped, and end it with a line feed for the runner.
 */
#include "api/install_commands.h"

#include "api/ibmi_names.h"
#include "api/sql_query.h"

namespace kormal::api {
namespace {

// Appends the parts in their order, so string_view pieces join without first becoming std::string;
// an empty list gives an empty string.
std::string concat(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (const auto part : parts) text += part;
  return text;
}

// `system {flags}"{cl}"` and a line feed; the shell's double quotes pass the CL text on as it is.
std::string system_command(std::string_view flags, std::string_view cl) {
  // Only the CL text is escaped; `flags` goes in as given, so each flags value ends with the space
  // before the quote: ("-v ", "CLRLIB X") gives system -v "CLRLIB X" and a line feed.
  return concat({"system ", flags, "\"", escape_in_double_quotes(cl), "\"\n"});
}

}  // namespace

std::string remove_install_folder(std::string_view subtree) {
  return concat({"RMDIR DIR('/tmp/install') SUBTREE(", subtree, ")"});
}

// With folder "/tmp" and package "p.savf" this reads FROMSTMF('/tmp/p.savf'); MBROPT(*REPLACE)
// overwrites whatever an earlier run left in the member.
std::string copy_package(std::string_view folder, std::string_view package) {
  return concat({"CPYFRMSTMF FROMSTMF('", folder, "/", package,
                 "') TOMBR('/QSYS.LIB/VORPKGTMP.LIB/VORPKG.FILE') MBROPT(*REPLACE)"});
}

// With folder "/tmp" the target is '/tmp/install', the folder that batch 1 removed just before and
// that copy_service then reads from.
std::string restore_package(std::string_view folder) {
  return concat(
      {"RST DEV('/QSYS.LIB/VORPKGTMP.LIB/VORPKG.FILE') OBJ(('/dist/kormal/package/*' "
       "*INCLUDE '",
       folder, "/install')) CRTPRNDIR(*YES) ALWOBJDIF(*ALL)"});
}

std::string copy_service(std::string_view folder) {
  return concat({"CPYFRMSTMF FROMSTMF('", folder,
                 "/install/service/service.savf') TOMBR('/QSYS.LIB/VORPKGTMP.LIB/SERVICE.FILE') "
                 "MBROPT(*REPLACE)"});
}

// Each flag word is put after a star, so "YES" becomes CORP(*YES); the port text goes into NEWNBR
// without quotes.
std::string install_program_call(const InstallParameters& p, std::string_view folder,
                                 std::string_view version) {
  return concat({"VORPKGTMP/KORMALINST LIB(",
                 p.kormal_libl,
                 ") VORLIB(",
                 p.ravelint_libl,
                 ") IFSPATH('",
                 p.kormal_ifs,
                 "') TESSIVANE(",
                 p.tessivane_server_id,
                 ") INSTPATH('",
                 folder,
                 "') VERSION('",
                 version,
                 "') CORP(*",
                 p.kormal_install_demo,
                 ") NEWSVR(*",
                 p.kormal_create_server,
                 ") NEWNAME('",
                 p.kormal_server_id,
                 "') NEWNBR(",
                 p.kormal_server_port,
                 ")"});
}

// The order is needed: each command works on what the one before made, from the library through
// the restored folder to the SERVICE save file that batch 2 restores the installer from.
std::vector<std::string> preparation_batch_1(std::string_view package, std::string_view folder) {
  return {
      system_command("-v -q ", kCreateLibrary),
      system_command("-v  ", kClearLibrary),
      system_command("-v -q ", remove_install_folder("*all")),
      system_command("-v ", copy_package(folder, package)),
      system_command("-v -q ", restore_package(folder)),
      system_command("-v ", copy_service(folder)),
  };
}

std::vector<std::string> preparation_batch_2() {
  return {system_command("-v -q ", kRestoreInstaller)};
}

std::vector<std::string> install_list(const InstallParameters& parameters, std::string_view folder,
                                      std::string_view version) {
  return {system_command("-s ", install_program_call(parameters, folder, version))};
}

// The library appears twice, as the qualifier of svr00 and as the compared value: "RAVLIB" gives
// select svpath from RAVLIB.svr00 where svaplb = 'RAVLIB'.
std::string ravelint_library_query(std::string_view library) {
  return query_command(
      concat({"select svpath from ", library, ".svr00 where svaplb = '", library, "' "}));
}

// The page compares this text exactly, so its markup must stay byte for byte the same.
std::string phase_block(std::string_view phase) {
  return concat({"<hr></hr><div class=\"hbox\"><div>", phase,
                 "</div><div class=\"install-spinner padding-left-10\"><div "
                 "style=\"font-size:4px;\" class=\"spinner\"></div></div></div><hr></hr>"});
}

// The line closes with a less-than sign, which the page's log, rendered as HTML, would take for the
// start of a tag and so swallow the install program's output up to the next ">": it is written as
// its entity and still shows as "<".
std::string command_line(std::string_view call) {
  return concat({"Command is > ", call, " &lt;"});
}

// closing_line(true) gives "<hr></hr>Installation aborted<hr></hr>".
std::string closing_line(bool aborted) {
  return concat({"<hr></hr>Installation ", aborted ? "aborted" : "complete", "<hr></hr>"});
}

}  // namespace kormal::api
