// Kernel throughput on a 64 KiB buffer that stays in cache: every
// translation kernel on every table, the line counters, and memcpy of the
// same buffer as the yardstick.
//
//   build/default/bench/kernels_bench --benchmark_min_time=0.2

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "codepages/kernels.hpp"
#include "codepages/modes.hpp"
#include "engine/line_count.hpp"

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

// Translating in place over and over would wear text down to ASCII under
// tables that are not permutations, so every round starts from a fresh copy
// of the sample, and only the kernel is timed.
void translate(benchmark::State& state, InstructionSet set,
               const TranslationMode* mode) {
    const std::vector<unsigned char> text = sample();
    std::vector<unsigned char> bytes(buffer_size);
    const TranslateKernel kernel = translate_kernel_for(set);
    for (auto _ : state) {
        std::memcpy(bytes.data(), text.data(), buffer_size);
        benchmark::ClobberMemory();
        const auto start = std::chrono::steady_clock::now();
        kernel(mode->table->data(), bytes.data(), bytes.size());
        benchmark::ClobberMemory();
        state.SetIterationTime(std::chrono::duration<double>(
                                   std::chrono::steady_clock::now() - start)
                                   .count());
    }
    state.SetBytesProcessed(state.iterations() * buffer_size);
}

void count_lines(benchmark::State& state, InstructionSet set) {
    const std::vector<unsigned char> bytes = sample();
    const CountLinesKernel kernel = count_lines_kernel_for(set);
    for (auto _ : state)
        benchmark::DoNotOptimize(kernel(bytes.data(), bytes.size()));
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
    for (InstructionSet set : supported_instruction_sets()) {
        const std::string kernel = instruction_set_name(set);
        for (const TranslationMode& mode : translation_modes())
            benchmark::RegisterBenchmark(
                ("translate/" + kernel + "/" + std::string(mode.option)).c_str(),
                translate, set, &mode)
                ->UseManualTime();
        benchmark::RegisterBenchmark(("count_lines/" + kernel).c_str(),
                                     count_lines, set);
    }
    return 0;
}();

}  // namespace

BENCHMARK_MAIN();
