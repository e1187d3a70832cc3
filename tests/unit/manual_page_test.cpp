/*
 * Checks the HTML of the manual-install page: a link that opens the bin folder, the upload folder,
 * and nine steps to run on the host, which are the scripted install's commands written as list
 * items. ManualPageValues carries the folder, package, version, paths and parameters, and
 * manual_page_text turns them into one line of HTML. The tests cover Windows extended-length
 * paths, an empty bin, fixed lengths and escaping. For escaping, `as_the_script_reads_it` plays
 * HTML parser and then script, to show that the folder comes back intact.
 */
#include "api/manual_page.h"

#include <gtest/gtest.h>

#include <string>

namespace kormal::api {
namespace {

// Windows paths with the extended-length prefix \\?\, and flag words already as YES and NO.
ManualPageValues windows_values() {
  ManualPageValues v;
  v.folder = "/tmp";
  v.package = "pkg-2.0.savf";
  v.version = "2.0";
  v.package_path = R"(\\?\C:\Inst\bin\pkg-2.0.savf)";
  v.bin_path = R"(\\?\C:\Inst\bin)";
  v.parameters = {"KORM214", "RAVELINT", "KORM214", "/brenmoor/korm214",
                  "5250",    "YES",      "NO",      "TESSIVANE"};
  return v;
}

// The nine list items expected for windows_values: a log-on note, then the preparation commands
// without "system", then the program call.
const std::string kCommands =
    "<li>Logon with a profile with SPCAUT(*ALLOBJ *SECADM *JOBCTL) - do not use QSECOFR</li>"
    "<li>CRTLIB VORPKGTMP</li><li>CLRLIB VORPKGTMP</li>"
    "<li>RMDIR DIR('/tmp/install') SUBTREE(*ALL)</li>"
    "<li>CPYFRMSTMF FROMSTMF('/tmp/pkg-2.0.savf') TOMBR('/QSYS.LIB/VORPKGTMP.LIB/VORPKG.FILE') "
    "MBROPT(*REPLACE)</li>"
    "<li>RST DEV('/QSYS.LIB/VORPKGTMP.LIB/VORPKG.FILE') OBJ(('/dist/kormal/package/*' *INCLUDE "
    "'/tmp/install')) CRTPRNDIR(*YES) ALWOBJDIF(*ALL)</li>"
    "<li>CPYFRMSTMF FROMSTMF('/tmp/install/service/service.savf') "
    "TOMBR('/QSYS.LIB/VORPKGTMP.LIB/SERVICE.FILE') MBROPT(*REPLACE)</li>"
    "<li>RSTOBJ OBJ(KORMALINS*) SAVLIB(VORPKGTMP) DEV(*SAVF) SAVF(VORPKGTMP/SERVICE) "
    "RSTLIB(VORPKGTMP)</li>"
    "<li>VORPKGTMP/KORMALINST LIB(KORM214) VORLIB(RAVELINT) IFSPATH('/brenmoor/korm214') "
    "TESSIVANE(TESSIVANE) INSTPATH('/tmp') VERSION('2.0') CORP(*NO) NEWSVR(*YES) "
    "NEWNAME('KORM214') NEWNBR(5250)</li>";

// The whole page. `bin_argument` is the folder as written inside the script string, and
// `link_text` is what the link shows.
std::string page(const std::string& bin_argument, const std::string& link_text,
                 const std::string& commands = kCommands) {
  return "<div><strong>Copy:</strong></br><div class=\"margin-top-15 margin-1_5-em\"><a "
         "href='#' onclick=\"wizzard.open_file('" +
         bin_argument + "')\">" + link_text +
         "</a></div><p><strong>To folder on IBM i:</strong><br><div class=\"margin-top-15 "
         "margin-1_5-em\">/tmp</div></p></br><strong>Do the following on the IBM i:</strong><ol>" +
         commands + "</ol></div>";
}

TEST(ManualPage, ExtendedLengthPathsOfWindows) {
  const std::string text = manual_page_text(windows_values());
  EXPECT_EQ(text, page(R"(\\\\?\\C:\\Inst\\bin)", R"(C:\Inst\bin\pkg-2.0.savf)"));
  // The page is a single line.
  EXPECT_EQ(text.find('\n'), std::string::npos);
}

TEST(ManualPage, PathsWithoutThePrefixAndThePrefixWhereverItStands) {
  ManualPageValues v = windows_values();
  v.package_path = R"(C:\Inst\bin\pkg-2.0.savf)";
  v.bin_path = R"(C:\Inst\bin)";
  EXPECT_EQ(manual_page_text(v), page(R"(C:\\Inst\\bin)", R"(C:\Inst\bin\pkg-2.0.savf)"));
  v.package_path = R"(\\?\UNC\server\share\bin\x\\?\pkg-2.0.savf)";
  EXPECT_EQ(manual_page_text(v), page(R"(C:\\Inst\\bin)", R"(UNC\server\share\bin\xpkg-2.0.savf)"));
  // This system's own paths hold no backslash at all.
  v.package_path = "/opt/kormal/bin/pkg-2.0.savf";
  v.bin_path = "/opt/kormal/bin";
  EXPECT_EQ(manual_page_text(v), page("/opt/kormal/bin", "/opt/kormal/bin/pkg-2.0.savf"));
}

TEST(ManualPage, NoPackageInBin) {
  ManualPageValues v = windows_values();
  v.package = "";
  v.version = "";
  // With no package, package_path is just the bin folder, so the link shows the folder and
  // FROMSTMF gets '/tmp/' with nothing after it.
  v.package_path = R"(\\?\C:\Inst\bin)";
  const std::string text = manual_page_text(v);
  EXPECT_NE(text.find(">C:\\Inst\\bin</a>"), std::string::npos) << text;
  EXPECT_NE(text.find("<li>CPYFRMSTMF FROMSTMF('/tmp/') TOMBR("), std::string::npos) << text;
  EXPECT_NE(text.find(" VERSION('') "), std::string::npos) << text;
}

TEST(ManualPage, ParameterWordsAndTexts) {
  ManualPageValues v = windows_values();
  // read_install_parameters with no text keys sets each of them to the word null.
  v.parameters = *read_install_parameters(
      Json::parse(R"({"KORMAL_CREATE_SERVER": 1, "KORMAL_INSTALL_DEMO": 0, "KORMAL_INSTALL": 1,
                      "KORMAL_UPDATE_TESSIVANE": 0})"));
  std::string text = manual_page_text(v);
  EXPECT_NE(text.find(" CORP(*NO) NEWSVR(*YES) "), std::string::npos) << text;
  EXPECT_NE(text.find(" TESSIVANE(null) "), std::string::npos) << text;
  // An empty value gives empty parentheses, not null.
  v.parameters.tessivane_server_id = "";
  EXPECT_NE(manual_page_text(v).find(" TESSIVANE() "), std::string::npos);
}

TEST(ManualPage, LengthsWithoutTheValues) {
  ManualPageValues v;  // every value empty, the flag words too
  const std::string text = manual_page_text(v);
  // 288 fixed characters surround nine items, each here only its fixed text, 777 in all, so the
  // page is 1065 characters long.
  const std::size_t items[] = {87, 25, 25, 48, 95, 139, 124, 102, 132};
  std::size_t all_items = 0;
  for (const auto length : items) all_items += length;
  EXPECT_EQ(text.size(), 288 + all_items) << text;
}

// What the page's parser and then its script make of the link's argument.
std::string as_the_script_reads_it(std::string_view attribute) {
  std::string html;
  for (std::size_t i = 0; i < attribute.size(); ++i) {
    bool replaced = false;
    for (const auto& [entity, c] : {std::pair{"&amp;", '&'}, std::pair{"&quot;", '"'},
                                    std::pair{"&lt;", '<'}, std::pair{"&gt;", '>'}}) {
      if (attribute.substr(i).starts_with(entity)) {
        html += c;
        // Skips the rest of the entity; the loop's ++i then steps past its last character.
        i += std::string_view(entity).size() - 1;
        replaced = true;
        break;
      }
    }
    if (!replaced) html += attribute[i];
  }
  std::string script;
  for (std::size_t i = 0; i < html.size(); ++i) {
    EXPECT_NE(html[i], '\'') << "an unescaped quote ends the script string: " << html;
    EXPECT_NE(html[i], '\n') << html;
    if (html[i] != '\\') {
      script += html[i];
      continue;
    }
    const char next = html[++i];
    if (next == 'n') {
      script += '\n';
    } else if (next == 'r') {
      script += '\r';
    } else if (next == 'u') {
      script += html.substr(i + 1, 4) == "2028" ? "\u2028" : "\u2029";
      i += 4;
    } else {
      script += next;
    }
  }
  return script;
}

TEST(ManualPage, ValuesAreEscapedForHtmlAndTheFolderForItsScriptString) {
  // Folders with a quote, a double quote, HTML specials, text that would end the script call, line
  // breaks, the Unicode line and paragraph separators, and text that already looks like an entity.
  const std::string folders[] = {
      R"(\\?\C:\Inst\bin)",        "/home/it's/bin",         "/home/a\"b/<bin>&/bin",
      "/home/x');alert(1);('/bin", "/home/line\nfeed\r/bin", "/home/\u2028\u2029/bin",
      "/home/&quot;/bin",
  };
  for (const auto& folder : folders) {
    ManualPageValues v = windows_values();
    v.bin_path = folder;
    const std::string text = manual_page_text(v);
    const std::string start = "onclick=\"wizzard.open_file('";
    const auto from = text.find(start) + start.size();
    const auto to = text.find("')\">", from);
    ASSERT_NE(to, std::string::npos) << text;
    const std::string attribute = text.substr(from, to - from);
    // No raw double quote may appear, since one would end the onclick attribute.
    EXPECT_EQ(attribute.find('"'), std::string::npos) << attribute;
    // The round trip gives back the folder byte for byte, so each character was escaped for both
    // layers.
    EXPECT_EQ(as_the_script_reads_it(attribute), folder) << attribute;
  }

  // Other values are only HTML-escaped: &, < and > in the link text, the package name and the
  // version.
  ManualPageValues v = windows_values();
  v.package_path = "/home/a&b/<i>x</i>/pkg.savf";
  v.package = "p<b>&.savf";
  v.version = "2.0<script>";
  const std::string text = manual_page_text(v);
  EXPECT_NE(text.find(">/home/a&amp;b/&lt;i&gt;x&lt;/i&gt;/pkg.savf</a>"), std::string::npos)
      << text;
  EXPECT_NE(text.find("FROMSTMF('/tmp/p&lt;b&gt;&amp;.savf')"), std::string::npos) << text;
  EXPECT_NE(text.find("VERSION('2.0&lt;script&gt;')"), std::string::npos) << text;
  // No raw <script> remains anywhere in the page.
  EXPECT_EQ(text.find("<script>"), std::string::npos);
}

}  // namespace
}  // namespace kormal::api
