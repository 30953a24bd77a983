/*
 * Picks one line of a file to show a person: the first line with bytes above 0x7F, or else the
 * first with ASCII letters. SampleLine is fed the file in pieces and keeps the line in progress
 * until its line end decides it. Once a line with high bytes is found, later feeds do nothing.
 * line() is asked last, so that an unfinished final line can still count. utf16_sample_line does
 * the same on a UTF-16 head at once and turns it into UTF-8.
 */
#include "sample_line.hpp"

#include <algorithm>

#include "codepages/utf16_rules.hpp"

void SampleLine::feed(const unsigned char* data, std::size_t size) {
    if (has_high_) return;
    std::size_t i = 0;
    if (!started_) {
        started_ = true;
        // The mark is skipped only when it lies whole in the first piece fed.
        if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF)
            i = 3;
    }
    for (; i < size; ++i) {
        const unsigned char byte = data[i];
        if (byte == '\n') {
            if (line_high_) {
                sample_ = line_;
                has_high_ = true;
                return;
            }
            // Only the first letters line is kept, and a later line with high bytes still replaces
            // it.
            if (line_letter_ && sample_.empty()) sample_ = line_;
            line_.clear();
            line_high_ = line_letter_ = false;
            continue;
        }
        if (byte >= 0x80) line_high_ = true;
        if (is_ascii_letter(byte)) line_letter_ = true;
        // The flags are set even past the limit, so a long line is judged by all its bytes; only
        // its kept text is cut.
        if (line_.size() < limit && byte != '\r') line_ += static_cast<char>(byte);
    }
}

void SampleLine::feed_plain_ascii(const unsigned char* data, std::size_t size) {
    if (has_high_) return;
    // The line in progress is the one after the last line end.
    std::size_t start = size;
    while (start > 0 && data[start - 1] != '\n') --start;
    // Earlier whole lines here are plain ASCII, so they are skipped without being checked.
    if (start > 0) line_.clear();
    for (std::size_t i = start; i < size && line_.size() < limit; ++i)
        if (data[i] != '\r') line_ += static_cast<char>(data[i]);
    line_letter_ = std::any_of(line_.begin(), line_.end(), [](char c) {
        return is_ascii_letter(static_cast<unsigned char>(c));
    });
}

std::string SampleLine::line() const {
    // An unfinished last line with high bytes wins over an earlier line that had only letters.
    if (has_high_ || (!line_high_ && !sample_.empty())) return sample_;
    if (line_high_ || line_letter_) return line_;
    return {};
}

std::string utf16_sample_line(const std::string& head, bool little_endian) {
    // The first line with letters, as UTF-8.
    std::string line;
    bool letters = false, outside_ascii = false;
    std::string first_with_letters;
    for (std::size_t i = 0; i + 1 < head.size(); i += 2) {
        const unsigned char a = static_cast<unsigned char>(head[i]);
        const unsigned char b = static_cast<unsigned char>(head[i + 1]);
        char32_t unit = utf16_unit(a, b, !little_endian);
        // Each surrogate becomes U+FFFD, so every unit encodes in at most three bytes; a pair
        // shows as two marks.
        if (utf16_surrogate(unit)) unit = 0xFFFD;
        if (unit == '\n') {
            if (outside_ascii) return line;
            if (letters && first_with_letters.empty()) first_with_letters = line;
            line.clear();
            letters = outside_ascii = false;
            continue;
        }
        if (unit == '\r' || unit == 0xFEFF) continue;
        if (unit >= 0x80) outside_ascii = true;
        if (unit < 0x80 && is_ascii_letter(static_cast<unsigned char>(unit)))
            letters = true;
        char encoded[4];
        int length = 1;
        if (unit < 0x80) {
            encoded[0] = static_cast<char>(unit < 0x20 && unit != '\t' ? '?' : unit);
        } else if (unit < 0x800) {
            // For example, unit 0x0416 gives 0xD0 0x96.
            encoded[0] = static_cast<char>(0xC0 | unit >> 6);
            encoded[1] = static_cast<char>(0x80 | (unit & 0x3F));
            length = 2;
        } else {
            encoded[0] = static_cast<char>(0xE0 | unit >> 12);
            encoded[1] = static_cast<char>(0x80 | (unit >> 6 & 0x3F));
            encoded[2] = static_cast<char>(0x80 | (unit & 0x3F));
            length = 3;
        }
        // A character that would pass the limit is dropped whole rather than cut.
        if (line.size() + length <= SampleLine::limit) line.append(encoded, length);
    }
    return outside_ascii || first_with_letters.empty() ? line : first_with_letters;
}
