// What the tool is expected to say and write, for the end-to-end tests.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "cli/texts.hpp"
#include "codepages/modes.hpp"

inline const std::string banner =
    std::string("TAVRINK. Version 1.46 ") + makers_notice + "\n";
inline const std::string usage = usage_text;
inline const std::string using_standard_output = "\nUsing standart output file...\n";
inline const std::string done = "done.\n";
inline const std::string all_done = "All done.\n";

inline std::string label(Mode mode) {
    const TranslationMode* row = find_mode(mode);
    return std::string("[") + row->source_label + " -> " + row->target_label +
           "] ";
}

// The run report of a run too short to take a second.
inline std::string run_report(unsigned long lines, unsigned long chars) {
    return "Lines: " + std::to_string(lines) + ", chars: " +
           std::to_string(chars) + ", time: 0 sec, speed: " +
           std::to_string(chars + 1) + " cps.\n";
}

// The open failure message and the system's reason under it.
inline std::string unable_to_open(const std::string& path,
                                  const std::string& reason) {
    return "\n\a\tUnable to open file \"" + path + "\".\n\t" + reason + ".\n";
}

inline const std::string no_such_file = "No such file or directory";
inline const std::string is_a_directory = "Is a directory";

inline std::string translated(Mode mode, const std::string& text) {
    std::string result = text;
    for (char& c : result)
        c = static_cast<char>(
            translate_byte(static_cast<unsigned char>(c), mode));
    return result;
}

inline std::string every_byte() {
    std::string bytes;
    for (int byte = 0; byte < 256; ++byte) bytes += static_cast<char>(byte);
    return bytes;
}

inline std::string letters(std::size_t size) {
    std::string text(size, 'x');
    for (std::size_t i = 63; i < size; i += 64) text[i] = '\n';
    return text;
}

inline unsigned permissions_of(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

inline std::string section_banner(const TranslationMode& mode) {
    return std::string("\n\n-----=====@@@@@##### ") + mode.source_label +
           " -> " + mode.target_label + " #####@@@@@=====-----\n\n";
}

// The ten sections for `input`.
inline std::string all_sections(const std::string& input) {
    std::string output;
    for (const TranslationMode& mode : cyrillic_modes())
        output += section_banner(mode) + translated(mode.mode, input);
    return output;
}

// A plain model of the listing, one formatted print per byte.
inline std::string reference_dump(const std::string& input) {
    std::string listing;
    for (std::size_t start = 0; start < input.size(); start += 16) {
        char line[100];
        std::snprintf(line, sizeof line, "%06zX", start);
        std::string text = line;
        text.resize(45, ' ');
        std::size_t column = 8;
        std::string shown;
        for (std::size_t i = start; i < input.size() && i < start + 16; ++i) {
            const unsigned char byte = static_cast<unsigned char>(input[i]);
            std::snprintf(line, sizeof line, "%02X", byte);
            text.replace(column, 2, line);
            column += (i % 4 == 3) ? 3 : 2;
            shown += byte >= 0x20 && byte <= 0x7E ? static_cast<char>(byte)
                                                  : '.';
        }
        listing += text + shown + "\n";
    }
    return listing;
}
