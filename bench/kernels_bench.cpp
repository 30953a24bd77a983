// Kernel throughput on a 64 KiB buffer that stays in cache: every
// translation kernel on every table, the line counters, the UTF-8 kernels
// on every page, and memcpy of the same buffer as the yardstick.
//
//   build/default/bench/kernels_bench --benchmark_min_time=0.2

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "codepages/modes.hpp"
#include "codepages/unicode.hpp"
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

// Russian prose in the page: words of letters drawn by their frequency in
// Russian, a capital after each full stop, commas and full stops, and a
// line end about every seventy characters.
std::vector<unsigned char> russian(const Utf8Tables& tables) {
    const std::u32string letters =
        U"оооооооооооееееееееааааааааиииииииннннннннттттттсссссррррр"
        U"вввввллллкккммммдддппппуууяяыыььггззббччйхжшюцщэфё";
    std::vector<unsigned char> bytes;
    unsigned state = 2024;
    auto next = [&state](unsigned range) {
        state = state * 1103515245 + 12345;
        return (state >> 8) % range;
    };
    auto put = [&](char32_t point) {
        bytes.push_back(static_cast<unsigned char>(tables.decode_short[point]));
    };
    std::size_t line = 0;
    bool capital = true;
    while (bytes.size() < buffer_size) {
        const std::size_t start = bytes.size();
        for (unsigned n = 1 + next(4) + next(5); n > 0; --n) {
            const char32_t letter = letters[next(letters.size())];
            put(capital ? (letter == U'ё' ? U'Ё' : letter - 0x20) : letter);
            capital = false;
        }
        const unsigned pick = next(20);
        if (pick < 2) put(',');
        if (pick == 2) put('.'), capital = true;
        line += bytes.size() - start + 1;
        if (line > 70) {
            put('\n');
            line = 0;
        } else {
            put(' ');
        }
    }
    bytes.resize(buffer_size);
    return bytes;
}

void encode_utf8(benchmark::State& state, const KernelSet* set,
                 const UnicodeMode* mode) {
    const Utf8Tables tables = make_utf8_tables(*mode->page);
    const std::vector<unsigned char> text = russian(tables);
    std::vector<unsigned char> utf8(3 * buffer_size + utf8_output_slack);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            set->encode_utf8(tables, text.data(), buffer_size, utf8.data()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * buffer_size);
}

// Counted in bytes of UTF-8, the input.
void decode_utf8(benchmark::State& state, const KernelSet* set,
                 const UnicodeMode* mode) {
    const Utf8Tables tables = make_utf8_tables(*mode->page);
    const std::vector<unsigned char> text = russian(tables);
    std::vector<unsigned char> utf8(3 * buffer_size + utf8_output_slack);
    utf8.resize(portable_kernels.encode_utf8(tables, text.data(), buffer_size,
                                             utf8.data()));
    std::vector<unsigned char> back(utf8.size() + utf8_output_slack);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            set->decode_utf8(tables, utf8.data(), utf8.size(), back.data()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() *
                            static_cast<std::int64_t>(utf8.size()));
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
        for (const UnicodeMode& mode : unicode_modes())
            benchmark::RegisterBenchmark(
                ((mode.to_utf8 ? "encode_utf8/" : "decode_utf8/") + kernel +
                 "/" + std::string(mode.option))
                    .c_str(),
                mode.to_utf8 ? encode_utf8 : decode_utf8, set, &mode);
    }
    return 0;
}();

}  // namespace

BENCHMARK_MAIN();
