/*
 * Pins the host-side install commands to the character: a first preparation batch of six commands
 * that depends on the package name and upload folder, a second batch of one command, and the
 * install program call with ten parameters. Lengths are checked as a fixed part plus the lengths
 * of the inserted values, so any change in wording shows up as a changed constant. The file also
 * covers the library query and the HTML texts of the install log.
 */
#include "api/install_commands.h"

#include <gtest/gtest.h>

#include <string>

namespace kormal::api {
namespace {

// The wizard's defaults for version 2.1.214, as a server of its own.
InstallParameters example_parameters() {
  // The flag fields already hold the words YES and NO, as read_install_parameters produces them.
  return {"KORM214", "RAVELINT", "KORM214", "/brenmoor/korm214", "5250", "YES", "NO", "TESSIVANE"};
}

TEST(InstallCommands, PreparationBatchesToTheCharacter) {
  const std::string package = "kormal-2.1.214.savf";
  const auto batch_1 = preparation_batch_1(package, "/tmp");
  ASSERT_EQ(batch_1.size(), 6u);
  EXPECT_EQ(batch_1[0], "system -v -q \"CRTLIB VORPKGTMP\"\n");
  EXPECT_EQ(batch_1[1], "system -v  \"CLRLIB VORPKGTMP\"\n");
  EXPECT_EQ(batch_1[2], "system -v -q \"RMDIR DIR('/tmp/install') SUBTREE(*all)\"\n");
  EXPECT_EQ(batch_1[3],
            "system -v \"CPYFRMSTMF FROMSTMF('/tmp/kormal-2.1.214.savf') "
            "TOMBR('/QSYS.LIB/VORPKGTMP.LIB/VORPKG.FILE') MBROPT(*REPLACE)\"\n");
  EXPECT_EQ(batch_1[4],
            "system -v -q \"RST DEV('/QSYS.LIB/VORPKGTMP.LIB/VORPKG.FILE') "
            "OBJ(('/dist/kormal/package/*' *INCLUDE '/tmp/install')) CRTPRNDIR(*YES) "
            "ALWOBJDIF(*ALL)\"\n");
  EXPECT_EQ(batch_1[5],
            "system -v \"CPYFRMSTMF FROMSTMF('/tmp/install/service/service.savf') "
            "TOMBR('/QSYS.LIB/VORPKGTMP.LIB/SERVICE.FILE') MBROPT(*REPLACE)\"\n");
  // The folder "/tmp" is 4 characters and the package name here is 19, so the fourth command is 99
  // + 4 + 19 = 122 long. The fifth and sixth commands name the folder once each, giving 150 and
  // 132.
  const std::size_t folder = 4;
  const std::size_t lengths[] = {32,           30,          55, 99 + folder + package.size(),
                                 146 + folder, 128 + folder};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(batch_1[i].size(), lengths[i]) << i;

  const auto batch_2 = preparation_batch_2();
  ASSERT_EQ(batch_2.size(), 1u);
  EXPECT_EQ(batch_2[0],
            "system -v -q \"RSTOBJ OBJ(KORMALINS*) SAVLIB(VORPKGTMP) DEV(*SAVF) "
            "SAVF(VORPKGTMP/SERVICE) RSTLIB(VORPKGTMP)\"\n");
  EXPECT_EQ(batch_2[0].size(), 109u);
}

TEST(InstallCommands, TheInstallListCallsTheProgramWithTheTenParametersInOrder) {
  const auto list = install_list(example_parameters(), "/tmp", "2.0");
  ASSERT_EQ(list.size(), 1u);
  const std::string expected =
      "system -s \"VORPKGTMP/KORMALINST LIB(KORM214) VORLIB(RAVELINT) "
      "IFSPATH('/brenmoor/korm214') TESSIVANE(TESSIVANE) INSTPATH('/tmp') VERSION('2.0') "
      "CORP(*NO) NEWSVR(*YES) NEWNAME('KORM214') NEWNBR(5250)\"\n";
  EXPECT_EQ(list[0], expected);
  // Value lengths: KORM214 7, RAVELINT 8, /brenmoor/korm214 17, TESSIVANE 9, /tmp 4, 2.0 3, NO 2,
  // YES 3, KORM214 7 and 5250 4. They sum to 64, on top of a fixed 136, for 200 in all.
  const std::size_t values = 7 + 8 + 17 + 9 + 4 + 3 + 2 + 3 + 7 + 4;
  EXPECT_EQ(list[0].size(), 136 + values);
}

TEST(InstallCommands, AnotherFolderChangesCommandsFourToSixAndInstpathOnly) {
  const auto at_tmp = preparation_batch_1("p.savf", "/tmp");
  const auto elsewhere = preparation_batch_1("p.savf", "/upload");
  // The RMDIR command stays the same for another folder; only commands four to six and INSTPATH
  // follow the folder.
  EXPECT_EQ(elsewhere[2], at_tmp[2]);
  for (std::size_t i = 3; i < 6; ++i) {
    EXPECT_NE(elsewhere[i].find("'/upload/"), std::string::npos) << elsewhere[i];
    EXPECT_EQ(elsewhere[i].find("/tmp"), std::string::npos) << elsewhere[i];
  }
  const auto call = install_program_call(example_parameters(), "/upload", "2.0");
  EXPECT_NE(call.find(" INSTPATH('/upload') "), std::string::npos) << call;
}

TEST(InstallCommands, ValuesInsideTheShellsDoubleQuotesReachTheHostAsTheyAre) {
  // A valid IBM i name may hold $, which the shell would expand inside double quotes.
  InstallParameters p = example_parameters();
  p.kormal_libl = "KORM$1";
  const std::string call = install_program_call(p, "/tmp", "2.0");
  EXPECT_NE(call.find(" LIB(KORM$1) "), std::string::npos) << call;
  // The list entry wraps the call in `system -s "…"`, so there the dollar is escaped as \$; the
  // bare call keeps it as it is.
  EXPECT_NE(install_list(p, "/tmp", "2.0")[0].find(" LIB(KORM\\$1) "), std::string::npos);
  // The package's file name, too.
  EXPECT_NE(
      preparation_batch_1("k$x`y`.savf", "/tmp")[3].find("FROMSTMF('/tmp/k\\$x\\`y\\`.savf')"),
      std::string::npos);
}

TEST(InstallCommands, TheLibraryCheckQuery) {
  const std::string query = ravelint_library_query("RAVELINT");
  EXPECT_EQ(query,
            "system \"call QSYS/QZDFMDB2 'select svpath from RAVELINT.svr00 where svaplb = "
            "''RAVELINT'' '\"");
  // The library name appears twice, so the query is 76 fixed characters plus 2 × 8.
  EXPECT_EQ(query.size(), 76u + 2 * 8);
}

TEST(InstallCommands, RecordTexts) {
  const std::string preparing = phase_block("Preparing");
  EXPECT_EQ(preparing,
            "<hr></hr><div class=\"hbox\"><div>Preparing</div><div class=\"install-spinner "
            "padding-left-10\"><div style=\"font-size:4px;\" class=\"spinner\"></div></div></div>"
            "<hr></hr>");
  EXPECT_EQ(preparing.size(), 163u);
  // Phase blocks differ only by the phase word, and "Installing" is one character longer than
  // "Preparing", hence 164.
  EXPECT_EQ(phase_block("Installing").size(), 164u);
  EXPECT_EQ(kFirstIntroLine, "Installing please wait this may take some time\n");
  EXPECT_EQ(kSecondIntroLine, "This typically takes 5 - 10 mins.\n");

  const std::string call = install_program_call(example_parameters(), "/tmp", "2.0");
  const std::string line = command_line(call);
  EXPECT_EQ(line, "Command is > " + call + " &lt;");
  // The line adds 18 characters ("Command is > " and " &lt;") to the call. The call without its 64
  // value characters is 123 long, so the fixed part of the line is 141.
  EXPECT_EQ(line.size(), 141u + (call.size() - 123));
  EXPECT_EQ(closing_line(false), "<hr></hr>Installation complete<hr></hr>");
  EXPECT_EQ(closing_line(true), "<hr></hr>Installation aborted<hr></hr>");
}

TEST(InstallCommands, AMissingKeyPutsNullInItsPlace) {
  const auto p = read_install_parameters(
      Json::parse(R"({"KORMAL_CREATE_SERVER": 1, "KORMAL_INSTALL_DEMO": 0})"));
  ASSERT_TRUE(p.has_value());
  // Missing text keys become the word null, even inside the quoted IFSPATH and NEWNAME, while the
  // flags still give CORP(*NO) NEWSVR(*YES).
  EXPECT_EQ(install_program_call(*p, "/tmp", "2.0"),
            "VORPKGTMP/KORMALINST LIB(null) VORLIB(null) IFSPATH('null') TESSIVANE(null) "
            "INSTPATH('/tmp') VERSION('2.0') CORP(*NO) NEWSVR(*YES) NEWNAME('null') NEWNBR(null)");
}

}  // namespace
}  // namespace kormal::api
