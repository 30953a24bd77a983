// The hex dump line writer, column by column.

#include <gtest/gtest.h>

#include <string>

#include "engine/hexdump.hpp"
#include "case_table.hpp"
#include "hex_model.hpp"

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

struct LineCase : Row {
    std::uint64_t offset;
    std::string bytes;
    std::string line;
};

class HexLineLayout : public testing::TestWithParam<LineCase> {};

}  // namespace

TEST_P(HexLineLayout, IsAsWritten) {
    EXPECT_EQ(line_for(GetParam().offset, GetParam().bytes), GetParam().line);
}

// The rest of the line moves right with an offset wider than eight digits:
// the characters still start 37 columns after the hexadecimal field.
INSTANTIATE_TEST_SUITE_P(
    , HexLineLayout,
    testing::Values(
        LineCase{"FiveBytes", 0, "\x48\x69\x0A\x80\x7A",
                 "000000  48690A80 7A                          Hi..z\n"},
        LineCase{"SixteenBytes", 0, counting_bytes(16),
                 "000000  41424344 45464748 494A4B4C 4D4E4F50  "
                 "ABCDEFGHIJKLMNOP\n"},
        LineCase{"FifteenBytes", 0, counting_bytes(15),
                 "000000  41424344 45464748 494A4B4C 4D4E4F    "
                 "ABCDEFGHIJKLMNO\n"},
        LineCase{"OneByte", 0, counting_bytes(1),
                 "000000  41                                   A\n"},
        LineCase{"OnlyPrintableAsciiShown", 0,
                 std::string("\x00\x1F\x20\x7E\x7F\x80\xFF\x41", 8),
                 "000000  001F207E 7F80FF41                    .. ~...A\n"},
        LineCase{"SixDigitOffset", 0x10, "A",
                 "000010  41                                   A\n"},
        LineCase{"SevenDigitOffset", 0xABCDEF0, "A",
                 "ABCDEF0 41                                   A\n"},
        LineCase{"EightDigitOffset", 0xFFFFFFF0, "A",
                 "FFFFFFF041                                   A\n"},
        LineCase{"NineDigitOffset", 0x100000000, "AB",
                 "100000000 4142" + std::string(33, ' ') + "AB\n"},
        LineCase{"SixteenDigitOffset", 0xFEDCBA9876543210, counting_bytes(16),
                 "FEDCBA9876543210 41424344 45464748 494A4B4C 4D4E4F50  "
                 "ABCDEFGHIJKLMNOP\n"}),
    RowName());

// Every line length at offsets where the offset's width changes, against
// the plain model.
TEST(HexLine, AgreesWithThePlainModel) {
    unsigned char bytes[16];
    for (int i = 0; i < 16; ++i) bytes[i] = static_cast<unsigned char>(0x7A + 9 * i);
    for (std::uint64_t offset : {0x0ull, 0xFFFFF0ull, 0xFFFFFFF0ull,
                                 0xFFFFFFFF0ull, 0xFFFFFFFFFFFFFFF0ull}) {
        for (std::size_t count = 1; count <= 16; ++count) {
            EXPECT_EQ(line_for(offset, std::string(reinterpret_cast<char*>(bytes),
                                                   count)),
                      model_hex_line(offset, bytes, count))
                << std::hex << offset << std::dec << ", " << count << " bytes";
        }
    }
}
