// The AVX-512 VBMI kernel set, one file per kernel family.  Its hex lines
// are the AVX2 kernel's: each line is sixteen bytes, which 128-bit shuffles
// already cover, and wider registers would only shuffle lines apart.
#pragma once

#if defined(__x86_64__)
#include <cstddef>
#include <cstdint>

#include "kernels/kernels.hpp"

#define AVX512_TARGET \
    __attribute__((target("avx512f,avx512bw,avx512vbmi,bmi2,popcnt")))

TranslateKernel translate_avx512vbmi;                // translate.cpp
CountLinesKernel count_lines_avx512vbmi;             // count_lines.cpp
EncodeUtf8Kernel encode_utf8_avx512vbmi;             // encode_utf8.cpp
DecodeUtf8Kernel decode_utf8_avx512vbmi;             // decode_utf8.cpp
ProfileBytesKernel profile_bytes_avx512vbmi;         // text_scan.cpp
ShortUtf8LengthKernel short_utf8_length_avx512vbmi;  // text_scan.cpp
ScoreCharactersKernel score_characters_avx512vbmi;   // score_characters.cpp
PlaceFiguresKernel place_figures_avx512vbmi;         // score_characters.cpp
FindScoredKernel find_scored_avx512vbmi;             // text_scan.cpp
NotePieceKernel note_piece_avx512vbmi;               // text_scan.cpp
#endif
