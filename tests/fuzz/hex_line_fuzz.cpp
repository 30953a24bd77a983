// Fuzzes the hex dump line writer against a plain model of the layout, and
// the whole-line kernels against the line writer.  Input: eight bytes of
// offset, then up to sixteen bytes of data.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../hex_model.hpp"
#include "engine/hexdump.hpp"
#include "kernels/kernels.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 9) return 0;
    std::uint64_t offset;
    std::memcpy(&offset, data, 8);
    const unsigned char* bytes = data + 8;
    const std::size_t count = size - 8 > 16 ? 16 : size - 8;

    char line[hex_line_capacity];
    const std::string written(line, format_hex_line(line, offset, bytes, count));
    if (written != model_hex_line(offset, bytes, count)) std::abort();

    if (count == 16 && offset <= 0xFFFFFFFFull) {
        for (const KernelSet* set : built_kernel_sets()) {
            if (!cpu_runs(*set)) continue;
            char whole[full_hex_line_length];
            set->format_full_hex_lines(
                whole, static_cast<std::uint32_t>(offset), bytes, 1);
            if (std::string(whole, sizeof whole) != written) std::abort();
        }
    }
    return 0;
}
