// What the tool is expected to say and write, for the end-to-end tests.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <span>
#include <string>

#include "hex_model.hpp"
#include "published_tables.hpp"

// The fixed texts, written out here so that a slip in the program's own
// copy shows.
inline const std::string banner =
    "TAVRINK. Version 1.46 Cyrillic code page converter, made by the "
    "tavrink project.\n";
// The three lines are compared whole, so every leading newline and tab matters.
inline const std::string identification =
    "\n\t[TAVRINK]\n"
    "\t$Id: MORVAN,v 1.46 2000/09/05 23:45:21 olmarq Exp $\n"
    "\t$Id: C_PAGES,v 1.8 2000/05/05 15:27:18 olmarq Exp $\n";
// The text is compared byte for byte with what the tool prints, so it must change together with
// the tool's own usage text.
inline const std::string usage =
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
    "    tavrink --h myfile.bin\n"
    "\n"
    "  UTF-8 (\"-\" as input_file reads standard input):\n"
    "    -du   convert DOS-866 to UTF-8          -ud   convert UTF-8 to DOS-866\n"
    "    -ku   convert KOI-8R to UTF-8           -uk   convert UTF-8 to KOI-8R\n"
    "    -wu   convert WIN-1251 to UTF-8         -uw   convert UTF-8 to WIN-1251\n"
    "    -iu   convert ISO-8859-5 to UTF-8       -ui   convert UTF-8 to ISO-8859-5\n"
    "    -mu   convert MAC (rus) to UTF-8        -um   convert UTF-8 to MAC (rus)\n"
    "\n"
    "  Which code page is it? (first line: DOS, KOI, WIN, ISO, MAC, UTF-8, ASCII,\n"
    "  or UNKNOWN when nothing tells)\n"
    "    -g    tell the code page of input_file     tavrink -g myfile.txt\n"
    "\n"
    "  Find the code page, then convert to X (u = UTF-8, d k w i m = the pages):\n"
    "    -gX   input_file [output_file]           tavrink -gu old.txt new.txt\n"
    "    -GX   [-n] [-o folder] [-j workers] [--script] [--] file_or_folder...\n"
    "          every file under the folders, in place or into -o folder;\n"
    "          -n only tells what it would do      tavrink -Gu -n old_texts\n"
    "\n"
    "  Repair text that went through a wrong decoding (mojibake), to X:\n"
    "    -rX   input_file [output_file]           tavrink -ru broken.txt fixed.txt\n";
inline const std::string using_standard_output = "\nUsing standart output file...\n";
inline const std::string done = "done.\n";
inline const std::string all_done = "All done.\n";

// "[KOI -> WIN] ", with the labels written out in published_tables.hpp.
inline std::string label(Mode mode) {
    // The returned label always ends with a space, which separates it from whatever follows it on
    // the line.
    const PublishedTable& table = published(mode);
    return std::string("[") + table.source_label + " -> " +
           table.target_label + "] ";
}

// The run report of a run too short to take a second.
inline std::string run_report(unsigned long lines, unsigned long chars) {
    // The speed is always chars plus one. For example, 10 lines and 640 chars give "Lines: 10,
    // chars: 640, time: 0 sec, speed: 641 cps."
    return "Lines: " + std::to_string(lines) + ", chars: " +
           std::to_string(chars) + ", time: 0 sec, speed: " +
           std::to_string(chars + 1) + " cps.\n";
}

// The open failure message and the system's reason under it.
inline std::string unable_to_open(const std::string& path,
                                  const std::string& reason) {
    // For example, unable_to_open("a.txt", no_such_file) gives a newline, a bell, a tab and the
    // message, then a newline, a tab, the reason, a period and a final newline.
    return "\n\a\tUnable to open file \"" + path + "\".\n\t" + reason + ".\n";
}

// These are the reason texts the C library gives for a missing path (ENOENT) and for a directory
// (EISDIR).
inline const std::string no_such_file = "No such file or directory";
inline const std::string is_a_directory = "Is a directory";

// `text` through the published table of `mode`.
inline std::string translated(Mode mode, const std::string& text) {
    const PublishedTable& table = published(mode);
    std::string result = text;
    // Works on a copy, one byte at a time. The cast to unsigned char makes bytes above 127 index
    // 128 to 255 rather than a negative place.
    for (char& c : result)
        c = static_cast<char>(table.bytes[static_cast<unsigned char>(c)]);
    return result;
}

// Holds all 256 byte values in order, NUL included. std::string keeps embedded zeros, so size() is
// 256.
inline std::string every_byte() {
    std::string bytes;
    for (int byte = 0; byte < 256; ++byte) bytes += static_cast<char>(byte);
    return bytes;
}

inline std::string letters(std::size_t size) {
    std::string text(size, 'x');
    // Puts a newline at indices 63, 127 and so on, so every full 64-byte block is one line. For
    // example, size 130 puts newlines at 63 and 127, and the last two bytes are 'x' with no
    // newline.
    for (std::size_t i = 63; i < size; i += 64) text[i] = '\n';
    return text;
}

inline unsigned permissions_of(const std::string& path) {
    struct stat info {};
    // EXPECT_EQ does not stop the test on failure. The zeroed struct then makes the function
    // return 0.
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    // 07777 keeps the permission bits and the setuid, setgid and sticky bits, and drops the file
    // type.
    return info.st_mode & 07777;
}

inline std::string section_banner(const PublishedTable& table) {
    // Each banner has two newlines before it and two after it.
    return std::string("\n\n-----=====@@@@@##### ") + table.source_label +
           " -> " + table.target_label + " #####@@@@@=====-----\n\n";
}

// The ten Cyrillic tables, in the order the all-tables run takes them.
inline std::span<const PublishedTable> cyrillic_tables() {
    // This relies on the Cyrillic tables coming first in published_tables.
    return std::span(published_tables).first(published_cyrillic_count);
}

// The ten sections for `input`.
inline std::string all_sections(const std::string& input) {
    std::string output;
    for (const PublishedTable& table : cyrillic_tables())
        output += section_banner(table) + translated(table.mode, input);
    return output;
}
