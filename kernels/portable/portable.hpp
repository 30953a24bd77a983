// The portable kernel set: plain loops, the reference for every other set,
// one file per kernel family.  The other sets call these to finish the
// bytes that do not fill a whole vector, and to take the rare cases their
// vectors leave alone.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernels/kernels.hpp"

TranslateKernel translate_portable;                // translate.cpp
CountLinesKernel count_lines_portable;             // count_lines.cpp
HexLinesKernel format_full_hex_lines_portable;     // hex_lines.cpp
EncodeUtf8Kernel encode_utf8_portable;             // encode_utf8.cpp
DecodeUtf8Kernel decode_utf8_portable;             // decode_utf8.cpp
ProfileBytesKernel profile_bytes_portable;         // text_scan.cpp
ShortUtf8LengthKernel short_utf8_length_portable;  // text_scan.cpp
ScoreCharactersKernel score_characters_portable;   // score_characters.cpp
PlaceFiguresKernel place_figures_portable;         // score_characters.cpp
FindScoredKernel find_scored_portable;             // text_scan.cpp
NotePieceKernel note_piece_portable;               // text_scan.cpp
