// Reads file names, one a line, from standard input, runs the detector on
// each file and writes, for each, a line "CHARACTERS SCORE ANSWER REASON
// LETTERS LETTER_SCORE": how many characters the detector weighs to tell
// text from what is not, their score in natural-log units, the answer and,
// for UNKNOWN, why (the number of the NoEvidence value), then how many
// letters after a letter the best reading has and their score, then, for a
// file of at most 4 KiB, how many pairs of bytes with one above 0x7F it has
// and how much better Greek or German scores them than the best reading
// (FOREIGN_PAIRS FOREIGN_LEAD).  bench/text_floor.py drives
// it on held-out text to set the detector's floor.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "detect/detector.hpp"

int main() {
    std::string name;
    while (std::getline(std::cin, name)) {
        std::ifstream in(name, std::ios::binary);
        const std::string data{std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>()};
        Detector detector;
        detector.feed(reinterpret_cast<const unsigned char*>(data.data()),
                      data.size());
        const Verdict verdict = detector.finish();
        const Detector::TextQuality quality = detector.text_quality();
        std::printf("%llu %.6f %s %d %llu %.6f %llu %.6f\n",
                    static_cast<unsigned long long>(quality.characters),
                    quality.score, answer_name(verdict.answer),
                    static_cast<int>(verdict.reason),
                    static_cast<unsigned long long>(quality.letters),
                    quality.letter_score,
                    static_cast<unsigned long long>(quality.foreign_pairs),
                    quality.foreign_lead);
    }
    return 0;
}
