// Counting line ends (0x0A bytes) in a block: one kernel per instruction
// set, each in a file of its own, the scalar one the reference.  The kernel
// follows the instruction set chosen for translation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codepages/kernels.hpp"

using CountLinesKernel = std::uint64_t (*)(const unsigned char* data,
                                           std::size_t size);

std::uint64_t count_lines_scalar(const unsigned char* data, std::size_t size);
std::uint64_t count_lines_avx2(const unsigned char* data, std::size_t size);
std::uint64_t count_lines_avx512(const unsigned char* data, std::size_t size);

CountLinesKernel count_lines_kernel_for(InstructionSet set);
