/*
 * Builds the version text and prints the banner, usage and identification texts through report.
 */
#include "texts.hpp"

#include <string_view>

#include "engine/progress.hpp"

std::string program_version() {
    const std::string_view keyword = revision_keyword;
    // For "$Revision: 1.46 $", start is 11 and the next space is at 15, which gives "1.46".
    const std::size_t start = keyword.find(' ') + 1;
    return std::string(keyword.substr(start, keyword.find(' ', start) - start));
}

void print_banner() {
    report("TAVRINK. Version %s %s\n", program_version().c_str(),
           makers_notice);
}

void print_usage() { report("%s", usage_text); }

void print_identification() {
    report("%s\n%s\n", main_identification, tables_identification);
}
