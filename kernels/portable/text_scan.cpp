// What the detector asks of a block: its byte profile, how far it is
// short UTF-8 without binary control bytes, and what it notes of a piece
// and which characters of it it scores.  The AVX2 set takes the notes of
// a piece from here: the counts are a loop the compiler turns into vector
// code.
#include "kernels/byte_classes.hpp"
#include "portable.hpp"

void profile_bytes_portable(const unsigned char* data, std::size_t size,
                            ByteProfile& profile) {
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char byte = data[i];
        if (byte >= 0x80)
            ++profile.ranges[(byte - 0x80) >> 4];
        else if (is_binary_control(byte))
            ++profile.binary;
    }
}

std::size_t short_utf8_length_portable(const unsigned char* data,
                                       std::size_t size) {
    std::size_t i = 0;
    while (i < size) {
        if (data[i] < 0x80 && !is_binary_control(data[i])) {
            ++i;
        } else if (data[i] >= 0xC2 && data[i] <= 0xDF && i + 1 < size &&
                   (data[i + 1] & 0xC0) == 0x80) {
            i += 2;
        } else {
            break;
        }
    }
    return i;
}

std::size_t find_scored_portable(const unsigned char* window, std::size_t size,
                                 std::size_t first, std::uint16_t* characters,
                                 std::uint64_t& core) {
    const unsigned char* bytes = window + 3;
    std::size_t count = 0;
    std::uint64_t cores = 0;
    for (std::size_t i = 0; i < size; ++i) {
        // Four ASCII bytes in a row read alike in every page.
        const unsigned to_score =
            ((bytes[i] | bytes[i - 1] | bytes[i - 2] | bytes[i - 3]) >> 7) &
            (i >= first);
        const unsigned in_core = (bytes[i] | bytes[i - 1]) >> 7;
        // Written at every place, kept only where counted.
        characters[count] = static_cast<std::uint16_t>(i | in_core << 15);
        count += to_score;
        cores += in_core & to_score;
    }
    core += cores;
    return count;
}

void note_piece_portable(const unsigned char* window, std::size_t size,
                         const unsigned char* byte_notes, PieceNotes& notes) {
    const unsigned char* bytes = window + 1;  // bytes[-1] is the one before
    // The counts first, in a loop the compiler turns into vector code; the
    // pairs, which need a lookup, only when a byte may have bit 0.
    unsigned high = 0, glued = 0, letters = 0, controls = 0, noted = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned byte = bytes[i], last_byte = bytes[i - 1];
        const unsigned is_high = byte >> 7, after_high = last_byte >> 7;
        const unsigned letter = (byte | 0x20) - 'a' < 26;
        const unsigned after_letter = (last_byte | 0x20) - 'a' < 26;
        high += is_high;
        glued += (is_high & after_letter) + (letter & after_high);
        letters |= letter;
        controls |= (byte < 0x20) & (byte - 0x09 > 0x04) & (byte != 0x1A) &
                    (byte != 0x1B);
        noted |= (byte & 0xE0) == 0xA0;
    }
    std::uint64_t pairs = 0;
    if (noted)
        for (std::size_t i = 0; i < size; ++i) {
            const unsigned now = byte_notes[bytes[i]];
            const unsigned before = byte_notes[bytes[i - 1]];
            pairs += ((now & before >> 1) | (before & now >> 1)) & 1;
        }
    notes.high += high;
    notes.glued += glued;
    notes.pairs += pairs;
    notes.letters = notes.letters || letters != 0;
    notes.controls = notes.controls || controls != 0;
}
