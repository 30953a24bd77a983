// Translation kernels: one implementation of block translation per
// instruction set, each in a file of its own.  The portable scalar kernel is
// the reference; every other one must give exactly its output.
//
// The kernel is picked once, at the first translation, as the best this CPU
// and its operating system support.  TAVRINK_KERNEL=scalar|avx2|avx512vbmi
// forces one for tests and benchmarks (ignored if the CPU cannot run it);
// output never depends on the choice.
#pragma once

#include <cstddef>
#include <span>

// Translates `size` bytes from `from` into `to` through the 256-byte
// `table`.  The two may be the same place, but must not overlap otherwise.
using TranslateKernel = void (*)(const unsigned char* table,
                                 const unsigned char* from, unsigned char* to,
                                 std::size_t size);

void translate_scalar(const unsigned char* table, const unsigned char* from,
                      unsigned char* to, std::size_t size);
void translate_avx2(const unsigned char* table, const unsigned char* from,
                    unsigned char* to, std::size_t size);
void translate_avx512vbmi(const unsigned char* table,
                          const unsigned char* from, unsigned char* to,
                          std::size_t size);

enum class InstructionSet { scalar, avx2, avx512vbmi };

const char* instruction_set_name(InstructionSet set);

// The instruction sets this CPU can run, best first; scalar is always last.
std::span<const InstructionSet> supported_instruction_sets();

// The set that kernels use: the best supported, unless TAVRINK_KERNEL names
// another supported one.
InstructionSet chosen_instruction_set();

TranslateKernel translate_kernel_for(InstructionSet set);
