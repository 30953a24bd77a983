// The portable line counter, and the reference for the others.
#include "line_count.hpp"

std::uint64_t count_lines_scalar(const unsigned char* data, std::size_t size) {
    std::uint64_t lines = 0;
    // Each byte adds 1 if it is '\n', else 0, so a last line with no '\n' is not counted.
    for (std::size_t i = 0; i < size; ++i) lines += data[i] == '\n';
    return lines;
}

// Only the two named sets get a vector counter; scalar and any other value fall through to the
// portable one.
CountLinesKernel count_lines_kernel_for(InstructionSet set) {
    switch (set) {
    case InstructionSet::avx512vbmi:
        return count_lines_avx512;
    case InstructionSet::avx2:
        return count_lines_avx2;
    case InstructionSet::scalar:
        break;
    }
    return count_lines_scalar;
}
