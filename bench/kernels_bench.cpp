// Kernel throughput on a 64 KiB buffer that stays in cache: every
// translation kernel on every table, the line counters, and memcpy of the
// same buffer as the yardstick.
//
//   build/default/bench/kernels_bench --benchmark_min_time=0.2

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "codepages/modes.hpp"
#include "kernels/kernels.hpp"

namespace {

constexpr std::size_t buffer_size = 64 * 1024;

// Text-like bytes: mostly letters of the upper half, spaces and line ends.
std::vector<unsigned char> sample() {
    std::vector<unsigned char> bytes(buffer_size);
    unsigned state = 12345;
    for (unsigned char& byte : bytes) {
        state = state * 1103515245 + 12345;
        const unsigned pick = (state >> 16) % 100;
        byte = pick < 12 ? ' ' : pick < 14 ? '\n' : 0xC0 + (state >> 8) % 64;
    }
    return bytes;
}

// From the sample into another buffer, as the engine does from a mapped
// input into its block buffer; memcpy below does the same without
// translating.
void translate(benchmark::State& state, const KernelSet* set,
               const TranslationMode* mode) {
    const std::vector<unsigned char> text = sample();
    std::vector<unsigned char> bytes(buffer_size);
    for (auto _ : state) {
        set->translate(mode->table->data(), text.data(), bytes.data(), buffer_size);
        benchmark::DoNotOptimize(bytes.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * buffer_size);
}

void count_lines(benchmark::State& state, const KernelSet* set) {
    const std::vector<unsigned char> bytes = sample();
    for (auto _ : state)
        benchmark::DoNotOptimize(set->count_lines(bytes.data(), bytes.size()));
    state.SetBytesProcessed(state.iterations() * buffer_size);
}

void copy(benchmark::State& state) {
    const std::vector<unsigned char> from = sample();
    std::vector<unsigned char> to(buffer_size);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), buffer_size);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * buffer_size);
}

int register_all = [] {
    benchmark::RegisterBenchmark("memcpy", copy);
    for (const KernelSet* set : built_kernel_sets()) {
        if (!cpu_runs(*set)) continue;
        const std::string kernel = set->name;
        for (const TranslationMode& mode : translation_modes())
            benchmark::RegisterBenchmark(
                ("translate/" + kernel + "/" + std::string(mode.option)).c_str(),
                translate, set, &mode);
        benchmark::RegisterBenchmark(("count_lines/" + kernel).c_str(),
                                     count_lines, set);
    }
    return 0;
}();

}  // namespace

BENCHMARK_MAIN();
