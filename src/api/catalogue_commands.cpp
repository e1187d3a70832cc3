/*
 * Builds the text of each catalogue command: the library check as a CL CHKOBJ run through
 * `system`, and the other four as SQL statements passed to query_command. Names are pasted in as
 * given, with only the server name inside single quotes.
 */
#include "api/catalogue_commands.h"

#include "api/sql_query.h"

namespace kormal::api {

std::string library_check_command(std::string_view library) {
  // For example library MYLIB gives: system 'CHKOBJ OBJ(MYLIB) objtype(*LIB)'.
  return "system 'CHKOBJ OBJ(" + std::string(library) + ") objtype(*LIB)'";
}

std::string server_count_command(std::string_view library, std::string_view server) {
  // Library L and server S give the query "select count(1) from L.svr00 where svname = 'S' ",
  // trailing space included.
  return query_command("select count(1) from " + std::string(library) + ".svr00 where svname = '" +
                       std::string(server) + "' ");
}

std::string server_port_command(std::string_view library, std::string_view server) {
  return query_command("select svport from " + std::string(library) + ".svr00 where svname = '" +
                       std::string(server) + "' ");
}

std::string library_list_command() {
  return query_command(
      "select table_schema from qsys2.tables where table_name like 'SVR00' and table_type = "
      "'BASE TABLE' and table_schema in ( select table_schema from qsys2.columns where "
      "table_schema = table_schema and COLUMN_NAME = 'SVWCFG' ) order by table_schema ASC");
}

std::string server_list_command(std::string_view library) {
  const std::string name(library);
  // The library's name is used twice: as the table's qualifier, and as the SVAPLB value whose rows
  // are left out.
  return query_command("select SVNAME from " + name + ".svr00 where SVAPLB <> '" + name +
                       "' and SVWCFG like '%webconfig.xml%' and SVPORT > 0 order by SVNAME asc");
}

}  // namespace kormal::api
