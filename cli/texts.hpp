// The fixed texts of the front end.
#pragma once

#include <string>

inline constexpr char revision_keyword[] = "$Revision: 1.46 $";

inline constexpr char main_identification[] =
    "\n\t[TAVRINK]\n\t$Id: MORVAN,v 1.46 2000/09/05 23:45:21 olmarq Exp $";
inline constexpr char tables_identification[] =
    "\t$Id: C_PAGES,v 1.8 2000/05/05 15:27:18 olmarq Exp $";

inline constexpr char makers_notice[] =
    "Cyrillic code page converter, made by the tavrink project.";

inline constexpr char usage_text[] =
    "\n"
    "Usage:\n"
    "  TAVRINK [options] input_file <output_file>\n"
    "  where options can be:\n"
    "    -dk   convert DOS-866 to KOI-8R         -kd   convert KOI-8R to DOS-866\n"
    "    -dw   convert DOS-866 to WIN-1251       -wd   convert WIN-1251 to DOS-866\n"
    "    -ik   convert ISO-8859-5 to KOI-8R      -ki   convert KOI-8R to ISO-8859-5\n"
    "    -km   convert KOI-8R to MAC (rus)       -mk   convert MAC (rus) to KOI-8R\n"
    "    -kw   convert KOI-8R to WIN-1251        -wk   convert WIN-1251 to KOI-8R\n"
    "    --ae  convert ASCII to EBCDIC           --ea  convert EBCDIC to ASCII\n"
    "    --h   produce HEX dump output\n"
    "    -a    process with all translation tables (except \"--ae\", \"--ea\", \"--h\")\n"
    "\n"
    "  Note: if <output_file> is missing then assume standart output device.\n"
    "\n"
    "  Examples:\n"
    "    tavrink -kw mytext.koi mytext.win\n"
    "    tavrink -a myfile.txt myfile.txt\n"
    "    tavrink --h myfile.bin\n";

// The version in the revision keyword: the text after its first space, up
// to the next one.
std::string program_version();

void print_banner();
void print_usage();
void print_identification();
