// The remote command texts of the catalogue checks and lists, byte for byte: the host's shell,
// CL and QZDFMDB2 read every blank and quote of them.

#include "api/catalogue_commands.h"

#include <gtest/gtest.h>

#include <string>

#include "api/sql_query.h"

namespace kormal::api {
namespace {

// Each case pairs the generated text with the exact expected text, and its name is printed on a
// mismatch. Inside the shell's double quotes a $ would be expanded, so those forms escape it as
// \$, while the single-quoted library check keeps it unchanged; SQL literals double their single
// quotes, as in ''TESSIVANE''.
TEST(CatalogueCommands, TextsAsTheHostReadsThem) {
  struct Case {
    const char* name;
    std::string command;
    std::string expected;
  } cases[] = {
      {"library check", library_check_command("RAVELINT"),
       "system 'CHKOBJ OBJ(RAVELINT) objtype(*LIB)'"},
      {"library check leaves $ alone inside single quotes", library_check_command("R$LIB"),
       "system 'CHKOBJ OBJ(R$LIB) objtype(*LIB)'"},
      {"count query", server_count_command("RAVELINT", "TESSIVANE"),
       "system \"call QSYS/QZDFMDB2 'select count(1) from RAVELINT.svr00 where svname = "
       "''TESSIVANE'' '\""},
      {"port query", server_port_command("RAVELINT", "TESSIVANE"),
       "system \"call QSYS/QZDFMDB2 'select svport from RAVELINT.svr00 where svname = "
       "''TESSIVANE'' '\""},
      {"library list", library_list_command(),
       "system \"call QSYS/QZDFMDB2 'select table_schema from qsys2.tables where table_name like "
       "''SVR00'' and table_type = ''BASE TABLE'' and table_schema in ( select table_schema from "
       "qsys2.columns where table_schema = table_schema and COLUMN_NAME = ''SVWCFG'' ) order by "
       "table_schema ASC'\""},
      {"server list", server_list_command("RAVELINT"),
       "system \"call QSYS/QZDFMDB2 'select SVNAME from RAVELINT.svr00 where SVAPLB <> "
       "''RAVELINT'' and SVWCFG like ''%webconfig.xml%'' and SVPORT > 0 order by SVNAME asc'\""},
      {"a $ inside the double quotes is escaped for the shell", server_port_command("R$LIB", "W$1"),
       "system \"call QSYS/QZDFMDB2 'select svport from R\\$LIB.svr00 where svname = "
       "''W\\$1'' '\""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.command, c.expected) << c.name;
}

TEST(CatalogueCommands, Lengths) {
  // The server list grows by twice the library name's length because the name appears twice in it:
  // RAVELINT, 8 characters, gives 147 + 16 = 163.
  EXPECT_EQ(library_list_command().size(), 283u);
  for (const std::string library : {"A", "RAVELINT", "ABCDEFGHIJ"})
    EXPECT_EQ(server_list_command(library).size(), 147u + 2 * library.size()) << library;
}

TEST(CatalogueCommands, QueryFormDoublesSingleQuotes) {
  // Each single quote of the SQL is doubled, so 'a' becomes ''a''; an empty query still yields a
  // quoted empty string.
  EXPECT_EQ(query_command("select 'a' from t"),
            "system \"call QSYS/QZDFMDB2 'select ''a'' from t'\"");
  EXPECT_EQ(query_command(""), "system \"call QSYS/QZDFMDB2 ''\"");
}

}  // namespace
}  // namespace kormal::api
