// The hex dump line writer, column by column, and the dump pass.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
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
        LineCase{{"FiveBytes"}, 0, "\x48\x69\x0A\x80\x7A",
                 "000000  48690A80 7A                          Hi..z\n"},
        LineCase{{"SixteenBytes"}, 0, counting_bytes(16),
                 "000000  41424344 45464748 494A4B4C 4D4E4F50  "
                 "ABCDEFGHIJKLMNOP\n"},
        LineCase{{"FifteenBytes"}, 0, counting_bytes(15),
                 "000000  41424344 45464748 494A4B4C 4D4E4F    "
                 "ABCDEFGHIJKLMNO\n"},
        LineCase{{"OneByte"}, 0, counting_bytes(1),
                 "000000  41                                   A\n"},
        LineCase{{"OnlyPrintableAsciiShown"}, 0,
                 std::string("\x00\x1F\x20\x7E\x7F\x80\xFF\x41", 8),
                 "000000  001F207E 7F80FF41                    .. ~...A\n"},
        LineCase{{"SixDigitOffset"}, 0x10, "A",
                 "000010  41                                   A\n"},
        LineCase{{"SevenDigitOffset"}, 0xABCDEF0, "A",
                 "ABCDEF0 41                                   A\n"},
        LineCase{{"EightDigitOffset"}, 0xFFFFFFF0, "A",
                 "FFFFFFF041                                   A\n"},
        LineCase{{"NineDigitOffset"}, 0x100000000, "AB",
                 "100000000 4142" + std::string(33, ' ') + "AB\n"},
        LineCase{{"SixteenDigitOffset"}, 0xFEDCBA9876543210, counting_bytes(16),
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

// A dump whose offsets cross 4 GiB: the whole lines below are written in
// the fixed layout, those from 4 GiB on in the wider one, each line with
// its own offset, whether the input comes as one block or line by line.
TEST(HexDumpPass, OffsetsCrossingFourGibibytes) {
    std::string input;
    for (int i = 0; i < 16 * 12 + 5; ++i) input += static_cast<char>(i * 7);
    for (std::uint64_t base : {0x100000000ull - 16 * 5, 0x100000000ull - 16 * 5 - 3,
                               0x100000000ull, 0xFFFFFFFFull}) {
        std::string expected;
        for (std::size_t at = 0; at < input.size(); at += 16)
            expected += model_hex_line(
                base + at, reinterpret_cast<const unsigned char*>(input.data()) + at,
                std::min<std::size_t>(16, input.size() - at));
        char in_name[] = "/tmp/tavrink-hex-in-XXXXXX";
        char out_name[] = "/tmp/tavrink-hex-out-XXXXXX";
        const int in = mkstemp(in_name);
        const int out = mkstemp(out_name);
        ASSERT_GE(in, 0);
        ASSERT_GE(out, 0);
        unlink(in_name);
        unlink(out_name);
        ASSERT_EQ(write(in, input.data(), input.size()),
                  static_cast<ssize_t>(input.size()));
        ASSERT_EQ(lseek(in, 0, SEEK_SET), 0);
        EXPECT_EQ(write_hex_dump(in, out, base), PassOutcome::done);
        std::string written(expected.size() + 100, '\0');
        const ssize_t count = pread(out, written.data(), written.size(), 0);
        written.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
        close(in);
        close(out);
        EXPECT_EQ(written, expected) << "from " << std::hex << base;
    }
}
