// Kernels: the loops that touch every byte, one set per instruction set.
//
// Each set is one object holding all its kernels; its folder holds a file
// per kernel family (kernels/portable/, kernels/avx2/, kernels/avx512vbmi/),
// and dispatch.cpp puts each set together.  The portable set is the
// reference: every other set must give exactly its output, and the tests
// hold each one against it.  The set in use is chosen once, as the best
// this CPU and its operating system can run, unless TAVRINK_KERNEL names
// one; the output never depends on the choice.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "byte_classes.hpp"
#include "codepages/unicode.hpp"

// A whole hex dump line of sixteen bytes at an offset below 4 GiB:
//
//   000010  41424344 45464748 494A4B4C 4D4E4F50  ABCDEFGHIJKLMNOP
inline constexpr std::size_t full_hex_line_length = 62;


// How decoding a stretch of UTF-8 ended.
struct Utf8Decoded {
    std::size_t read;       // bytes of whole sequences taken
    std::size_t written;    // page bytes written
    std::uint64_t replaced;  // characters not in the page, written as '?'
    // True when the input at `read` is not UTF-8; false when decoding
    // stopped only at an incomplete sequence at the end (or at the end).
    bool invalid;
};

// What the detector's check of a long file's rest counts in a block: the
// bytes above 0x7F by sixteens (0x80-0x8F in ranges[0] up to 0xF0-0xFF in
// ranges[7]), and the control bytes that no text holds.
struct ByteProfile {
    std::uint64_t ranges[8] = {};
    std::uint64_t binary = 0;
};

// The detector's scoring of a piece of text (detect/detector.cpp): each
// character scored, read through each of five pages, has a row of eight
// figures (one for each language, padded) and a figure for its case.
inline constexpr int score_readings = 5;
inline constexpr int score_slots = 8;
// A character scored: its place in the piece, and this bit when it counts
// in the core sums too.
inline constexpr std::uint16_t score_core_mark = 0x8000;
// Each page's sums of its figures, slot by slot: over every character, and
// over those that count in the core.
struct ScoreSums {
    double all[score_readings][score_slots];
    double core[score_readings][score_slots];
};

// Room the UTF-8 kernels may write into beyond what they report: whole
// vectors may be stored past the last byte.
inline constexpr std::size_t utf8_output_slack = 64;

// The kernel families: each set has one function of each type.

// Translates `size` bytes from `from` into `to` through the 256-byte
// `table`.  The two may be the same place, but must not overlap otherwise.
using TranslateKernel = void(const unsigned char* table,
                             const unsigned char* from, unsigned char* to,
                             std::size_t size);

// The number of line ends (0x0A bytes) in the block.
using CountLinesKernel = std::uint64_t(const unsigned char* data,
                                       std::size_t size);

// Writes `lines` whole lines of sixteen bytes each, the first at `offset`,
// into `out` (lines * full_hex_line_length characters).  The last line's
// offset must be below 4 GiB.
using HexLinesKernel = void(char* out, std::uint32_t offset,
                            const unsigned char* bytes, std::size_t lines);

// Page bytes to UTF-8; returns the bytes written.  `to` has room for
// 3 * size + utf8_output_slack bytes.
using EncodeUtf8Kernel = std::size_t(const Utf8Tables& tables,
                                     const unsigned char* from,
                                     std::size_t size, unsigned char* to);

// UTF-8 to page bytes, whole sequences only: decoding stops at an invalid
// sequence, or before one that the end cuts off.  `to` has room for
// size + utf8_output_slack bytes.
using DecodeUtf8Kernel = Utf8Decoded(const Utf8Tables& tables,
                                     const unsigned char* from,
                                     std::size_t size, unsigned char* to);

// Adds the block's bytes to `profile`.
using ProfileBytesKernel = void(const unsigned char* data, std::size_t size,
                                ByteProfile& profile);

// The length of the longest start of the block that is valid UTF-8 made of
// one- and two-byte sequences only (the Cyrillic letters among them) and
// holds no binary control byte: what follows is the end, or anything else,
// to be looked at byte by byte.
using ShortUtf8LengthKernel = std::size_t(const unsigned char* data,
                                          std::size_t size);

// What the detector notes of a piece of text (detect/detector.cpp).
struct PieceNotes {
    // Bytes above 0x7F; those of them after an ASCII letter and the ASCII
    // letters after one of them (a byte next to a Latin letter, once for
    // each side).
    std::uint64_t high = 0, glued = 0;
    // Pairs of bytes in a row where one has bit 0 of its note and the
    // other bit 1.
    std::uint64_t pairs = 0;
    // Whether an ASCII letter, and a binary control byte, are among them.
    bool letters = false, controls = false;
};

// Adds the notes of a piece to `notes`: `window` holds the byte before the
// piece, then its `size` bytes; `byte_notes` has each byte's note (two
// bits): bit 0 only for bytes 0xA0-0xBF, bit 1 only for bytes above 0x7F.
using NotePieceKernel = void(const unsigned char* window, std::size_t size,
                             const unsigned char* byte_notes,
                             PieceNotes& notes);

// The characters of a piece of at most 32768 bytes that the detector
// scores: `window` holds the three bytes before the piece, then its `size`
// bytes.  Each place i from `first` on whose byte, or one of the three
// before it, is above 0x7F is written to `characters` in order, as i, with
// score_core_mark when the byte or the one before it is above 0x7F.
// Returns how many were written, and adds to `core` how many of them were
// marked.  `characters` has room for `size` places.
using FindScoredKernel = std::size_t(const unsigned char* window,
                                     std::size_t size, std::size_t first,
                                     std::uint16_t* characters,
                                     std::uint64_t& core);

// The shape of the detector's figures: how many classes of characters
// without case (`symbols`), with case (`cased`, twice as many: a class's
// number is its symbol's times two plus one for a capital), and how many
// case states.
struct ScoreShape {
    unsigned symbols, cased, case_states;
};

// Where the figures of each of a piece's `size` characters are, for one
// page: `classes` and `codes` hold the page's class of each byte and its
// case code, for the three bytes before the piece and then the piece's
// (`size` + 3 each, `size` at most 512).  A case code holds the byte's
// case state when the byte before is no letter (bits 0-2), one more when
// that byte is a letter (bit 3), and whether the byte is a letter (bit 4).
// The character at place i has the row of figures (byte i - 1's symbol *
// symbols + byte i's symbol) and the case figure ((state of bytes i - 2
// and i - 1) * case_states + state of bytes i - 1 and i) * cased + byte
// i's class.
using PlaceFiguresKernel = void(const ScoreShape& shape,
                                const unsigned char* classes,
                                const unsigned char* codes, std::size_t size,
                                std::uint16_t* row_at, std::uint16_t* case_at);

// For each character in order, at place i, and each page r: the row
// (`rows` + score_slots * row_at[r * stride + i]) plus the case figure
// (cases[case_at[r * stride + i]]), in float, is added as a double to
// sums.all[r] slot by slot, and to sums.core[r] for a character that
// counts in the core.  Each sum takes its terms in the characters' order,
// so every set gives the same doubles.  The figures are finite, and so no
// sum is -0.0 (the sums start at +0.0).
using ScoreCharactersKernel = void(const float* rows, const float* cases,
                                   const std::uint16_t* row_at,
                                   const std::uint16_t* case_at,
                                   std::size_t stride,
                                   const std::uint16_t* characters,
                                   std::size_t count, ScoreSums& sums);

struct KernelSet {
    // The name TAVRINK_KERNEL gives it.
    const char* name;
    TranslateKernel* translate;
    CountLinesKernel* count_lines;
    HexLinesKernel* format_full_hex_lines;
    EncodeUtf8Kernel* encode_utf8;
    DecodeUtf8Kernel* decode_utf8;
    ProfileBytesKernel* profile_bytes;
    ShortUtf8LengthKernel* short_utf8_length;
    ScoreCharactersKernel* score_characters;
    FindScoredKernel* find_scored;
    NotePieceKernel* note_piece;
    PlaceFiguresKernel* place_figures;
};

extern const KernelSet portable_kernels;
#if defined(__x86_64__)
extern const KernelSet avx2_kernels;
extern const KernelSet avx512vbmi_kernels;
#endif

// Every set built into this program, best first; portable is last.
std::span<const KernelSet* const> built_kernel_sets();

// Whether this CPU and its operating system can run the set.
bool cpu_runs(const KernelSet& set);

// How a request for a kernel set by name turned out.
enum class KernelChoice { chosen, unknown_name, not_runnable };

// Picks the set the kernels() calls hand out from now on: the one named
// `name`, or the best runnable one when `name` is empty.  Anything but
// `chosen` leaves the choice as it was.
KernelChoice choose_kernels(std::string_view name);

// The set in use: the one chosen, or else the best this CPU runs.
const KernelSet& kernels();
