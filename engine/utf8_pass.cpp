#include "utf8_pass.hpp"

#include <algorithm>
#include <cstring>

#include "block_writer.hpp"
#include "codepages/utf8_rules.hpp"
#include "input.hpp"
#include "read_buffer.hpp"
#include "kernels/kernels.hpp"
#include "progress.hpp"
#include "split_pass.hpp"

namespace {

// Room for a whole block turned into UTF-8, three bytes a byte at most,
// and the bytes the kernels may store beyond their output.
constexpr std::size_t output_block_size =
    3 * TAVRINK_BLOCK_KIB * 1024 + utf8_output_slack;

constexpr unsigned char byte_order_mark[] = {0xEF, 0xBB, 0xBF};

// Where a chunk of UTF-8 starts: past a byte-order mark at the very start;
// elsewhere at the first of the next four bytes that does not continue a
// sequence, or at the fourth when all of them do.  A sequence is at most
// four bytes, so none that starts before that place runs past it: one
// that the place cuts off is cut off in the input too.
constexpr std::size_t utf8_chunk_look_ahead = 3;

std::size_t utf8_chunk_start(const unsigned char* at, std::size_t available,
                             bool input_start) {
    if (input_start)
        return available >= sizeof byte_order_mark &&
                       std::memcmp(at, byte_order_mark,
                                   sizeof byte_order_mark) == 0
                   ? sizeof byte_order_mark
                   : 0;
    std::size_t skipped = 0;
    while (skipped < available && utf8_continuation(at[skipped])) ++skipped;
    return skipped;
}

}  // namespace

Utf8PassResult encode_utf8_pass(int input_descriptor, int output_descriptor,
                                const Utf8Tables& tables, bool spinning) {
    const auto encode = kernels().encode_utf8;
    if (runs_split(input_descriptor, output_descriptor)) {
        const ChunkConversion conversion{
            [](const void* context, const unsigned char* from,
               std::size_t size, unsigned char* to) {
                return all_taken(size, kernels().encode_utf8(
                    *static_cast<const Utf8Tables*>(context), from, size, to));
            },
            &tables, 3, utf8_output_slack, false};
        return {split_pass(input_descriptor, output_descriptor, conversion,
                           spinning).outcome};
    }
    InputReader input(input_descriptor);
    BlockWriter output(output_descriptor, output_block_size, input, spinning);
    const unsigned char* block;
    std::size_t size;
    while (input.next(block, size)) {
        if (size == 0) return {output.finish()};
        const std::uint64_t before = counted_bytes();
        count_block(block, size);
        const std::size_t length = encode(tables, block, size, output.block());
        if (!input.intact()) return {output.fail(PassOutcome::input_changed)};
        if (!output.write(length, before)) return {output.failure()};
    }
    return {output.fail(input.failure())};
}

Utf8PassResult decode_utf8_pass(int input_descriptor, int output_descriptor,
                                const Utf8Tables& tables, bool spinning) {
    const auto decode = kernels().decode_utf8;
    if (runs_split(input_descriptor, output_descriptor)) {
        const ChunkConversion conversion{
            [](const void* context, const unsigned char* from,
               std::size_t size, unsigned char* to) {
                const Utf8Decoded part = kernels().decode_utf8(
                    *static_cast<const Utf8Tables*>(context), from, size, to);
                return ChunkConverted{part.read, part.written, part.replaced,
                                      part.invalid};
            },
            &tables, 1, utf8_output_slack, false, utf8_chunk_start,
            utf8_chunk_look_ahead};
        const SplitOutcome split = split_pass(
            input_descriptor, output_descriptor, conversion, spinning);
        return {split.outcome, split.replaced, split.bad_offset};
    }
    InputReader input(input_descriptor);
    BlockWriter output(output_descriptor, output_block_size, input, spinning);
    Utf8PassResult result;
    // A sequence is blamed only on an input known to be intact: zeros where
    // pages of a shrinking file vanished are not the file's.
    auto invalid_at = [&](std::uint64_t bad_offset) {
        const bool intact = input.intact();
        result.outcome = output.fail(intact ? PassOutcome::input_invalid
                                            : PassOutcome::input_changed);
        if (!intact) return result;
        result.bad_offset = bad_offset;
        return result;
    };
    // Bytes between blocks: the first ones, until it is known whether they
    // are a byte-order mark, and then the start of a sequence that the end
    // of a block cut off.
    unsigned char carry[4];
    std::size_t carried = 0;
    std::uint64_t offset = 0;  // of the first byte not yet decoded
    bool at_start = true;
    const unsigned char* block;
    std::size_t size;
    for (;;) {
        if (!input.next(block, size))
            return {output.fail(input.failure())};
        const bool end = size == 0;
        unsigned char* const decoded = output.block();
        const std::uint64_t before = counted_bytes();
        count_block(block, size);
        std::size_t written = 0;

        while (at_start && size > 0 && carried < sizeof byte_order_mark) {
            carry[carried++] = *block++;
            --size;
        }
        if (at_start && (carried == sizeof byte_order_mark || end)) {
            at_start = false;
            if (carried == sizeof byte_order_mark &&
                std::memcmp(carry, byte_order_mark, carried) == 0) {
                carried = 0;
                offset += sizeof byte_order_mark;
            }
        }
        if (at_start) continue;

        // Decode what is carried, taking a byte of the block at a time
        // until a cut-off sequence is whole.
        while (carried > 0) {
            const Utf8Decoded part =
                decode(tables, carry, carried, decoded + written);
            if (part.invalid) return invalid_at(offset + part.read);
            written += part.written;
            result.replaced += part.replaced;
            offset += part.read;
            carried -= part.read;
            std::memmove(carry, carry + part.read, carried);
            if (carried == 0 || size == 0) break;
            carry[carried++] = *block++;
            --size;
        }
        if (end) {
            // A sequence that the end of the input cuts off is not UTF-8.
            if (carried > 0) return invalid_at(offset);
            if (!output.write(written)) return {output.failure()};
            result.outcome = output.finish();
            return result;
        }

        const Utf8Decoded part = decode(tables, block, size, decoded + written);
        if (part.invalid) return invalid_at(offset + part.read);
        written += part.written;
        result.replaced += part.replaced;
        offset += part.read;
        // What the end of the block cut off waits for the next one (when
        // something is still carried, the whole block went into it).
        if (carried == 0) {
            carried = size - part.read;
            std::memcpy(carry, block + part.read, carried);
        }
        if (!input.intact()) return {output.fail(PassOutcome::input_changed)};
        if (!output.write(written, before)) return {output.failure()};
    }
}
