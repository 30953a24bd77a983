// The line of a file that `-g` shows a person: the first line with bytes
// above 0x7F, or else the first with ASCII letters, as the file has it
// (carriage returns dropped), cut short when it is long.  For UTF-16, the
// first such line of the file's start, turned into UTF-8.  A byte order
// mark is not shown: UTF-8's at the start of the file, UTF-16's anywhere.
#pragma once

#include <cstddef>
#include <string>

inline constexpr bool is_ascii_letter(unsigned char byte) {
    return (byte | 0x20) >= 'a' && (byte | 0x20) <= 'z';
}

class SampleLine {
public:
    // The longest line kept, in bytes.
    static constexpr std::size_t limit = 240;

    // The next bytes of the file.
    void feed(const unsigned char* data, std::size_t size);
    // The same, for bytes known to be ASCII with no control bytes: only the
    // line in progress at their end is looked at.
    void feed_plain_ascii(const unsigned char* data, std::size_t size);

    // Whether a line with bytes above 0x7F has been found, and whether any
    // line at all.
    bool has_high() const { return has_high_; }
    bool found() const { return !sample_.empty(); }

    // The line to show once the file has ended: the line in progress counts
    // as a line too.
    std::string line() const;

private:
    bool started_ = false;
    std::string sample_;
    bool has_high_ = false;
    // The line in progress.
    std::string line_;
    bool line_high_ = false, line_letter_ = false;
};

// The line to show of UTF-16 text from its first bytes `head`, in the
// byte order asked for.
std::string utf16_sample_line(const std::string& head, bool little_endian);
