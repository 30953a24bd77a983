/*
 * Works out once which translation kernels this CPU can run, best first, and picks one of them.
 * TAVRINK_KERNEL can pick a different supported set instead. Both answers are cached in
 * function-local statics, so detection and the environment read happen only on the first call.
 * translate_kernel_for maps a set to its function and falls back to the scalar kernel.
 */
#include "kernels.hpp"

#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

std::vector<InstructionSet> detect() {
    std::vector<InstructionSet> sets;
#if defined(__x86_64__) || defined(__i386__)
    // These checks include the operating system's support for the wider
    // registers, not only the CPU's.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512vbmi") &&
        __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512f"))
        sets.push_back(InstructionSet::avx512vbmi);
    if (__builtin_cpu_supports("avx2"))
        sets.push_back(InstructionSet::avx2);
#endif
    // Scalar is always appended, and always last, so the list is never empty and choose can take
    // front() as the best.
    sets.push_back(InstructionSet::scalar);
    return sets;
}

InstructionSet choose() {
    const std::span<const InstructionSet> sets = supported_instruction_sets();
    // An unset, unknown or unsupported name falls through to the best set; for example,
    // TAVRINK_KERNEL=avx2 on a CPU without AVX2 matches nothing.
    if (const char* forced = std::getenv("TAVRINK_KERNEL"))
        for (InstructionSet set : sets)
            if (std::string_view(forced) == instruction_set_name(set))
                return set;
    return sets.front();
}

}  // namespace

const char* instruction_set_name(InstructionSet set) {
    switch (set) {
    case InstructionSet::avx512vbmi:
        return "avx512vbmi";
    case InstructionSet::avx2:
        return "avx2";
    case InstructionSet::scalar:
        break;
    }
    return "scalar";
}

std::span<const InstructionSet> supported_instruction_sets() {
    static const std::vector<InstructionSet> sets = detect();
    return sets;
}

InstructionSet chosen_instruction_set() {
    static const InstructionSet set = choose();
    return set;
}

TranslateKernel translate_kernel_for(InstructionSet set) {
    switch (set) {
    case InstructionSet::avx512vbmi:
        return translate_avx512vbmi;
    case InstructionSet::avx2:
        return translate_avx2;
    case InstructionSet::scalar:
        break;
    }
    return translate_scalar;
}
