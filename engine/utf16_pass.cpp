#include "utf16_pass.hpp"

#include <vector>

#include "codepages/utf16_rules.hpp"
#include "codepages/utf8_rules.hpp"
#include "input.hpp"
#include "read_buffer.hpp"
#include "platform/os.hpp"
#include "progress.hpp"

namespace {

// Code units to characters, across the blocks of the input.
class Utf16Reader {
public:
    explicit Utf16Reader(bool big_endian) : big_endian_(big_endian) {}

    // Calls `take` with each whole character of the block; false at the
    // first fault.  A unit that a block's end cuts in two is joined with
    // the first byte of the next block; the rest go a unit at a time.
    template <typename Take>
    bool feed(const unsigned char* data, std::size_t size, Take&& take) {
        std::size_t i = 0;
        if (have_byte_ && size > 0) {
            have_byte_ = false;
            if (!unit(utf16_unit(byte_, data[0], big_endian_), take)) return false;
            i = 1;
        }
        for (; i + 1 < size; i += 2)
            if (!unit(utf16_unit(data[i], data[i + 1], big_endian_), take)) return false;
        if (i < size) {
            byte_ = data[i];
            have_byte_ = true;
        }
        return true;
    }

    // At the end of the input: false for a surrogate left alone or an odd
    // byte.
    bool finish() {
        if (high_ != 0) return fault(high_at_);
        if (have_byte_) {
            fault_ = Utf16Fault::odd_end;
            bad_offset_ = offset_;
            return false;
        }
        return true;
    }

    Utf16Fault fault_kind() const { return fault_; }
    std::uint64_t bad_offset() const { return bad_offset_; }

private:
    template <typename Take>
    bool unit(char32_t unit, Take& take) {
        const std::uint64_t at = offset_;
        offset_ += 2;
        if (high_ != 0) {
            if (!utf16_low_surrogate(unit)) return fault(high_at_);
            take(utf16_pair(high_, unit));
            high_ = 0;
            return true;
        }
        if (utf16_high_surrogate(unit)) {
            high_ = unit;
            high_at_ = at;
            return true;
        }
        if (utf16_low_surrogate(unit)) return fault(at);
        if (at != 0 || unit != 0xFEFF) take(unit);  // not the byte-order mark
        return true;
    }

    bool fault(std::uint64_t at) {
        fault_ = Utf16Fault::lone_surrogate;
        bad_offset_ = at;
        return false;
    }

    bool big_endian_;
    bool have_byte_ = false;
    unsigned char byte_ = 0;
    char32_t high_ = 0;
    std::uint64_t high_at_ = 0;
    std::uint64_t offset_ = 0;
    Utf16Fault fault_ = Utf16Fault::none;
    std::uint64_t bad_offset_ = 0;
};

}  // namespace

Utf16Check check_utf16_pass(int input_descriptor, bool big_endian) {
    InputReader input(input_descriptor);
    Utf16Reader reader(big_endian);
    Utf16Check check;
    const unsigned char* block;
    std::size_t size;
    for (;;) {
        if (!input.next(block, size)) {
            check.outcome = input.failure();
            return check;
        }
        const bool whole = size == 0 ? reader.finish()
                                     : reader.feed(block, size, [](char32_t) {});
        if (!whole) {
            // A fault is blamed only on an input known to be intact.
            check.outcome = input.intact() ? PassOutcome::input_invalid
                                           : PassOutcome::input_changed;
            check.fault = reader.fault_kind();
            check.bad_offset = reader.bad_offset();
            return check;
        }
        if (size == 0) return check;
    }
}

Utf16PassResult decode_utf16_pass(int input_descriptor, int output,
                                  bool big_endian, const Utf8Tables* page,
                                  bool spinning) {
    InputReader input(input_descriptor);
    Utf16Reader reader(big_endian);
    Utf16PassResult result;
    std::vector<unsigned char> out;
    out.reserve(2 * block_size);
    const unsigned char* block;
    std::size_t size;
    for (;;) {
        if (!input.next(block, size)) {
            result.outcome = input.failure();
            return result;
        }
        const std::uint64_t before = counted_bytes();
        count_block(block, size);
        out.clear();
        auto to_utf8 = [&](char32_t point) { append_utf8(out, point); };
        auto to_page = [&](char32_t point) {
            const std::uint16_t byte = page_byte_of(*page, point);
            const bool missing = byte == not_in_page;
            out.push_back(missing ? replacement_byte
                                  : static_cast<unsigned char>(byte));
            result.replaced += missing ? 1 : 0;
        };
        const bool whole = size == 0          ? reader.finish()
                           : page == nullptr ? reader.feed(block, size, to_utf8)
                                             : reader.feed(block, size, to_page);
        // The check pass found the text whole: a fault now means it
        // changed since.
        if (!whole) {
            result.outcome = PassOutcome::input_changed;
            return result;
        }
        if (!input.intact()) {
            result.outcome = PassOutcome::input_changed;
            return result;
        }
        if (!out.empty() && !os_write_all(output, out.data(), out.size())) {
            result.outcome = PassOutcome::write_failed;
            return result;
        }
        if (spinning) spin_progress_since(before);
        if (size == 0) return result;
    }
}
