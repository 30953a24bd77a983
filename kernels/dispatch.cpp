// Puts each kernel set together from its folder, detects the CPU once and
// hands out the set to use.
#include <array>

#include "avx2/avx2.hpp"
#include "avx512vbmi/avx512vbmi.hpp"
#include "kernels.hpp"
#include "portable/portable.hpp"

// KernelSet is filled by position, so these entries must follow the order of its members: name
// first, then one kernel of each family.
const KernelSet portable_kernels = {
    "portable",
    translate_portable,
    count_lines_portable,
    format_full_hex_lines_portable,
    encode_utf8_portable,
    decode_utf8_portable,
    profile_bytes_portable,
    short_utf8_length_portable,
    score_characters_portable,
    find_scored_portable,
    note_piece_portable,
    place_figures_portable,
};

#if defined(__x86_64__)
// The AVX2 set takes the portable note_piece kernel, so its notes match the reference's by
// construction.
const KernelSet avx2_kernels = {
    "avx2",
    translate_avx2,
    count_lines_avx2,
    format_full_hex_lines_avx2,
    encode_utf8_avx2,
    decode_utf8_avx2,
    profile_bytes_avx2,
    short_utf8_length_avx2,
    score_characters_avx2,
    find_scored_avx2,
    note_piece_portable,
    place_figures_avx2,
};

// This set borrows the AVX2 hex line formatter and has no formatter of its own.
const KernelSet avx512vbmi_kernels = {
    "avx512vbmi",
    translate_avx512vbmi,
    count_lines_avx512vbmi,
    format_full_hex_lines_avx2,
    encode_utf8_avx512vbmi,
    decode_utf8_avx512vbmi,
    profile_bytes_avx512vbmi,
    short_utf8_length_avx512vbmi,
    score_characters_avx512vbmi,
    find_scored_avx512vbmi,
    note_piece_avx512vbmi,
    place_figures_avx512vbmi,
};
#endif

namespace {

// Best first, portable last: best_runnable takes the first set that cpu_runs approves, so the
// order alone decides which set wins.
constexpr std::array built_sets = {
#if defined(__x86_64__)
    &avx512vbmi_kernels,
    &avx2_kernels,
#endif
    &portable_kernels,
};

// Asked only about sets built in, so a 32-bit build never claims a set
// whose code it does not carry.
bool detect(const KernelSet& set) {
#if defined(__x86_64__)
    // These checks include the operating system's support for the wider
    // registers, not only the CPU's.
    __builtin_cpu_init();
    // Sets are told apart by address, not by name.
    if (&set == &avx512vbmi_kernels)
        return __builtin_cpu_supports("avx512vbmi") &&
               __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512f") &&
               __builtin_cpu_supports("bmi2");
    if (&set == &avx2_kernels) return __builtin_cpu_supports("avx2");
#endif
    // Reached by portable on every build, so portable always detects as runnable, and by nothing
    // else on builds other than x86-64.
    return &set == &portable_kernels;
}

const KernelSet& best_runnable() {
    for (const KernelSet* set : built_sets)
        if (cpu_runs(*set)) return *set;
    // Not reached, because portable, the last set in built_sets, always passes cpu_runs.
    return portable_kernels;
}

// Stays null until choose_kernels or kernels sets it, so detection runs only when a set is first
// needed.
const KernelSet* chosen_set = nullptr;

}  // namespace

std::span<const KernelSet* const> built_kernel_sets() { return built_sets; }

bool cpu_runs(const KernelSet& set) {
    // A function-local static, so every built set is detected once, on the first call, and later
    // calls only compare addresses.
    static const std::array<bool, built_sets.size()> runnable = [] {
        std::array<bool, built_sets.size()> answers{};
        for (std::size_t i = 0; i < built_sets.size(); ++i)
            answers[i] = detect(*built_sets[i]);
        return answers;
    }();
    for (std::size_t i = 0; i < built_sets.size(); ++i)
        if (built_sets[i] == &set) return runnable[i];
    // Matching is by address, so a copy of a built set counts as not runnable.
    return false;
}

// Each set's name is compared in full. When no name matches, or the named set cannot run,
// chosen_set is left untouched.
KernelChoice choose_kernels(std::string_view name) {
    if (name.empty()) {
        chosen_set = &best_runnable();
        return KernelChoice::chosen;
    }
    for (const KernelSet* set : built_sets) {
        if (name != set->name) continue;
        if (!cpu_runs(*set)) return KernelChoice::not_runnable;
        chosen_set = set;
        return KernelChoice::chosen;
    }
    return KernelChoice::unknown_name;
}

const KernelSet& kernels() {
    // The first call made without choose_kernels picks the best runnable set and keeps it.
    if (chosen_set == nullptr) chosen_set = &best_runnable();
    return *chosen_set;
}
