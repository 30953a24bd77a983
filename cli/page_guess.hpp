// What `-gX` and the folder runs need to know of the detector, in one
// place: which page a file is in, and how sure that is.
#pragma once

#include <cstdint>
#include <string>

struct PageGuess {
    enum class Kind { page, utf8, utf16le, utf16be, ascii, unknown };
    Kind kind = Kind::unknown;
    // For a page: the page found, in the order d k w i m (0-4), and the
    // best page that reads the file as other text, with how many bits its
    // reading scores below (no runner-up: every page reads it alike).
    int page = -1;
    int runner_up = -1;
    double lead_bits = 0;
    // For unknown: why, as a phrase ("the file is empty").
    std::string reason;
    // The answer's name as `-g` prints it ("KOI", "UTF-8", "UNKNOWN").
    std::string name;
};

// The five pages' names as `-g` prints them and their option letters.
const char* guessed_page_name(int page);
char guessed_page_letter(int page);

enum class GuessRead { done, read_failed, changed };

// Reads the open input from where it stands to its end (or until nothing
// more can change the answer) and says which page it is in.  Bytes and
// line ends read are added to `bytes` and `lines`.  On failure errno says
// why.
GuessRead guess_page(int descriptor, PageGuess& guess, std::uint64_t& bytes,
                     std::uint64_t& lines);
