// The hex dump line writer, column by column.

#include <gtest/gtest.h>

#include <string>

#include "engine/hexdump.hpp"

namespace {

std::string line_for(std::uint64_t offset, const std::string& bytes) {
    char line[hex_line_capacity];
    const std::size_t length = format_hex_line(
        line, offset, reinterpret_cast<const unsigned char*>(bytes.data()),
        bytes.size());
    return std::string(line, length);
}

std::string counting_bytes(int count) {
    std::string bytes;
    for (int i = 0; i < count; ++i) bytes += static_cast<char>('A' + i);
    return bytes;
}

}  // namespace

TEST(HexLine, FiveByteExample) {
    EXPECT_EQ(line_for(0, "\x48\x69\x0A\x80\x7A"),
              "000000  48690A80 7A                          Hi..z\n");
}

TEST(HexLine, FullAndPartialLines) {
    struct Case {
        int count;
        const char* line;
    };
    const Case cases[] = {
        {16, "000000  41424344 45464748 494A4B4C 4D4E4F50  ABCDEFGHIJKLMNOP\n"},
        {15, "000000  41424344 45464748 494A4B4C 4D4E4F    ABCDEFGHIJKLMNO\n"},
        {1, "000000  41                                   A\n"},
    };
    for (const Case& c : cases) {
        const std::string line = line_for(0, counting_bytes(c.count));
        EXPECT_EQ(line, c.line) << c.count << " bytes";
        EXPECT_EQ(line.size(), 45u + c.count + 1) << c.count << " bytes";
    }
}

TEST(HexLine, CharacterFieldShowsOnlyPrintableAscii) {
    const std::string bytes("\x00\x1F\x20\x7E\x7F\x80\xFF\x41", 8);
    EXPECT_EQ(line_for(0, bytes),
              "000000  001F207E 7F80FF41                    .. ~...A\n");
}

TEST(HexLine, WideOffsetsKeepTheHexFieldAtColumnEight) {
    EXPECT_EQ(line_for(0x10, "A"),
              "000010  41                                   A\n");
    EXPECT_EQ(line_for(0xABCDEF0, "A"),
              "ABCDEF0 41                                   A\n");
    EXPECT_EQ(line_for(0xFFFFFFF0, "A"),
              "FFFFFFF041                                   A\n");
}

TEST(HexLine, OffsetsFromFourGibibytesArePrintedInFull) {
    // The rest of the line moves right with the offset: characters still
    // start 37 columns after the hexadecimal field.
    EXPECT_EQ(line_for(0x100000000, "AB"),
              "100000000 4142" + std::string(33, ' ') + "AB\n");
    EXPECT_EQ(line_for(0xFEDCBA9876543210, counting_bytes(16)),
              "FEDCBA9876543210 41424344 45464748 494A4B4C 4D4E4F50  "
              "ABCDEFGHIJKLMNOP\n");
}
