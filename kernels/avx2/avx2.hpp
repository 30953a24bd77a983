// The AVX2 kernel set, one file per kernel family.  The AVX-512 set borrows
// the hex lines whole, and the detector's scans for the bytes that do not
// fill its vectors.
#pragma once

#if defined(__x86_64__)
#include <cstddef>
#include <cstdint>

#include "kernels/kernels.hpp"

#define AVX2_TARGET __attribute__((target("avx2,popcnt")))

TranslateKernel translate_avx2;                // translate.cpp
CountLinesKernel count_lines_avx2;             // count_lines.cpp
HexLinesKernel format_full_hex_lines_avx2;     // hex_lines.cpp
EncodeUtf8Kernel encode_utf8_avx2;             // encode_utf8.cpp
DecodeUtf8Kernel decode_utf8_avx2;             // decode_utf8.cpp
ProfileBytesKernel profile_bytes_avx2;         // text_scan.cpp
ShortUtf8LengthKernel short_utf8_length_avx2;  // text_scan.cpp
ScoreCharactersKernel score_characters_avx2;   // score_characters.cpp
PlaceFiguresKernel place_figures_avx2;         // score_characters.cpp
FindScoredKernel find_scored_avx2;             // text_scan.cpp
#endif
