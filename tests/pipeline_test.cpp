// The second thread: a pass converts the next blocks while another thread
// writes the ones before.  TAVRINK_THREADS=1 and =2 choose the one or the
// two threads whatever the machine has, so every case runs both ways and
// holds both to the same result: the same output byte for byte, the same
// status and message for the same failure, nothing written after a
// failure that one thread would not have written, the temporary file gone
// after a signal whichever thread was busy, and no thread left at exit.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "expected.hpp"
#include "iconv_oracle.hpp"
#include "tool_runner.hpp"

namespace {

constexpr std::size_t kib = 1024;
constexpr std::size_t mib = 1024 * kib;

const char* const thread_counts[] = {"1", "2"};

std::string threads_setting(const char* count) {
    return std::string("TAVRINK_THREADS=") + count;
}

// Every byte value, in an order with no short period.
std::string mixed_bytes(std::size_t size) {
    std::string text(size, '\0');
    std::uint32_t state = 12345;
    for (char& c : text) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    return text;
}

// Valid UTF-8 with a byte-order mark, ASCII, two-, three- and four-byte
// characters in an irregular order, so sequences straddle every block and
// read boundary somewhere; cut to end on a whole character.
std::string mixed_utf8(std::size_t size) {
    if (size == 0) return "";
    const char* const pieces[] = {"Ё", "ж", "a", "€", "\n", "Я", "😀", "ї",
                                  "ok ", "№", "ё", "\t", "Ж", "ў", "…"};
    std::string text = "\xEF\xBB\xBF";
    std::uint32_t state = 777;
    while (text.size() < size) {
        state = state * 1103515245u + 12345u;
        text += pieces[(state >> 16) % 15];
    }
    while (text.size() > size) {
        // Drop the last character whole.
        do text.pop_back();
        while (!text.empty() && (text.back() & 0xC0) == 0x80);
        if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xC0)
            text.pop_back();
    }
    return text;
}

bool from_utf8(const std::string& option) {
    return option.size() == 3 && option[1] == 'u';
}

std::string input_for(const std::string& option, std::size_t size) {
    return from_utf8(option) ? mixed_utf8(size) : mixed_bytes(size);
}

// Standard error without the run's time and speed, which depend on how
// busy the machine is.
std::string without_timing(const std::string& err) {
    static const std::regex timing(R"(time: [0-9]+ sec, speed: [0-9]+ cps)");
    return std::regex_replace(err, timing, "time: T sec, speed: S cps");
}

// What follows the last line break before the end, less "All done.": the
// message of a failed run.
std::string last_message(const std::string& err) {
    const std::string end = all_done;
    std::string body = err;
    if (body.size() >= end.size() &&
        body.compare(body.size() - end.size(), end.size(), end) == 0)
        body.resize(body.size() - end.size());
    const std::size_t start = body.rfind("\n\a\t");
    return start == std::string::npos ? body : body.substr(start);
}

// Feeds `content` into a pipe from a thread of the test, so the tool reads
// its input rather than maps it; the tool gets the reading end as
// descriptor 3 and the name /dev/fd/3.
class PipeFeed {
public:
    explicit PipeFeed(std::string content) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        reading_ = ends[0];
        feeder_ = std::thread([writing = ends[1], content = std::move(content)] {
            // Pieces of an odd size, so the reads end anywhere.
            for (std::size_t at = 0; at < content.size();) {
                const std::size_t piece =
                    std::min<std::size_t>(100003, content.size() - at);
                const ssize_t written = write(writing, content.data() + at, piece);
                if (written <= 0) break;  // the tool left
                at += static_cast<std::size_t>(written);
            }
            close(writing);
        });
    }
    ~PipeFeed() {
        close_reading_end();
        feeder_.join();
    }
    PipeFeed(const PipeFeed&) = delete;
    PipeFeed& operator=(const PipeFeed&) = delete;

    int reading_end() const { return reading_; }
    // Once the tool has its own copy: the feeder then sees it leave.
    void close_reading_end() {
        if (reading_ >= 0) close(reading_);
        reading_ = -1;
    }

private:
    int reading_ = -1;
    std::thread feeder_;
};

// The pages' glibc names, by the letter of their option.
const std::pair<const char*, const char*> utf8_targets[] = {
    {"d", "CP866"}, {"k", "KOI8-R"}, {"w", "CP1251"}, {"i", "ISO-8859-5"},
    {"m", "MAC-CYRILLIC"}};

// Valid UTF-8 as a page by iconv, a character at a time: a character the
// page lacks is '?'; a byte-order mark at the start is dropped.
std::string utf8_as_page(const char* charset, const std::string& text) {
    std::map<std::string, std::string> known;
    std::string page;
    std::size_t at = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (at < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[at]);
        const std::size_t length =
            lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        const std::string character = text.substr(at, length);
        auto found = known.find(character);
        if (found == known.end())
            found = known.emplace(character,
                                  through_iconv(charset, "UTF-8", character)
                                      .value_or("?")).first;
        page += found->second;
        at += length;
    }
    return page;
}

// `size` bytes of whole characters: Cyrillic letters of two bytes, with an
// ASCII letter first when `size` is odd.
std::string utf8_filler(std::size_t size) {
    std::string text(size % 2, 'a');
    for (std::size_t i = 0; i < size / 2; ++i) text += i % 61 == 60 ? "\n\n" : "ж";
    return text;
}

// `pieces` each placed to start at its offset, with filler between them.
std::string utf8_placed(
    const std::vector<std::pair<std::size_t, std::string>>& pieces) {
    std::string text;
    for (const auto& [at, piece] : pieces) {
        text += utf8_filler(at - text.size());
        text += piece;
    }
    return text;
}

struct Outcome {
    ToolResult result;
    std::string output;
};

enum class Source { mapped_file, pipe };

// Runs `option` on `input` into a new file "out", from a file or a pipe,
// with the thread count given.
Outcome convert(const std::string& option, const std::string& input,
                Source source, const char* threads) {
    ScratchDirectory scratch;
    ToolRun run{.arguments = {option, "in", "out"},
                .directory = scratch.path(),
                .environment = {threads_setting(threads)}};
    Outcome outcome;
    if (source == Source::mapped_file) {
        write_file(scratch / "in", input);
        outcome.result = run_tool(run);
    } else {
        PipeFeed feed(input);
        run.arguments[1] = "/dev/fd/3";
        run.inherited = {{3, feed.reading_end()}};
        const pid_t tool = start_tool(run);
        feed.close_reading_end();
        outcome.result = finish_tool(tool);
    }
    outcome.output = read_file(scratch / "out");
    return outcome;
}

std::vector<std::string> converting_options() {
    std::vector<std::string> options;
    for (const TranslationMode& mode : translation_modes())
        options.emplace_back(mode.option);
    for (const char* page : {"d", "k", "w", "i", "m"}) {
        options.push_back(std::string("-") + page + "u");
        options.push_back(std::string("-u") + page);
    }
    options.push_back("--h");
    options.push_back("-a");
    return options;
}

}  // namespace

// Sizes around a block (256 KiB), a gathered write on the second thread
// (1 MiB and more) and a mapped window (4 MiB), from a file and, for the
// smaller ones, from a pipe.
TEST(Pipeline, OneAndTwoThreadsWriteTheSameForEveryConvertingOption) {
    if (driving_windows_build()) GTEST_SKIP() << "Windows: see Windows.*";
    signal(SIGPIPE, SIG_IGN);
    struct Size {
        std::size_t bytes;
        bool from_pipe;
    };
    const Size sizes[] = {{0, true},
                          {1, true},
                          {256 * kib - 1, false},
                          {256 * kib + 1, true},
                          {1 * mib + 256 * kib + 3, true},
                          {4 * mib + 4097, false}};
    for (const std::string& option : converting_options()) {
        for (const Size& size : sizes) {
            const std::string input = input_for(option, size.bytes);
            for (Source source : {Source::mapped_file, Source::pipe}) {
                if (source == Source::pipe && !size.from_pipe) continue;
                const std::string where =
                    option + " " + std::to_string(size.bytes) +
                    (source == Source::pipe ? " bytes from a pipe" : " bytes");
                const Outcome one = convert(option, input, source, "1");
                const Outcome two = convert(option, input, source, "2");
                EXPECT_EQ(one.result.status, 0) << where << one.result.err;
                EXPECT_EQ(two.result.status, 0) << where << two.result.err;
                EXPECT_TRUE(one.output == two.output) << where;
                // The spinner turns by bytes read, so the same steps show.
                EXPECT_EQ(without_timing(one.result.err),
                          without_timing(two.result.err))
                    << where;
                if (option == "-kw") {
                    EXPECT_TRUE(one.output == translated(Mode::koi_win, input))
                        << where;
                }
            }
        }
    }
}

// UTF-8 into a page, where one chunk of a file ends and the next starts
// (every 256 KiB): characters of two, three and four bytes across the
// edge, starting one, two and three bytes before it, a byte-order mark,
// files that end at or just past an edge; and input that is not UTF-8
// there, which fails the run at the offset one thread names.  One and two
// threads write what iconv makes of the text, and report the same.
TEST(Pipeline, Utf8AcrossChunkEdges) {
    if (driving_windows_build()) GTEST_SKIP() << "Windows: see Windows.*";
    const std::size_t edge = 256 * kib;
    const std::string box = "\xE2\x94\x80";           // U+2500, three bytes
    const std::string emoji = "\xF0\x9F\x98\x80";     // U+1F600, four bytes
    const std::string bom = "\xEF\xBB\xBF";
    const std::string valid[] = {
        bom + utf8_placed({{edge - 1 - 3, "ж"},
                           {2 * edge - 1 - 3, box},
                           {3 * edge - 2 - 3, box},
                           {4 * edge - 1 - 3, emoji},
                           {5 * edge - 2 - 3, emoji},
                           {6 * edge - 3 - 3, emoji},
                           {7 * edge - 3 - 3, "€"},
                           {8 * edge - 4 - 3, emoji + "ж"},
                           {9 * edge, "a"}}),
        // The last chunk holds only what continues a character.
        utf8_placed({{edge - 1, emoji}}),
        utf8_placed({{edge - 1, "ж"}}),
        utf8_placed({{edge - 4, emoji}}),
        bom,
    };
    struct Bad {
        std::string input;
        std::size_t offset;
    };
    const Bad bad[] = {
        // A stray continuation byte, a byte that starts nothing.
        {utf8_placed({{edge - 1, "a\x80" "bc"}, {2 * edge, "a"}}), edge},
        {utf8_placed({{edge, "\xFF"}, {2 * edge, "a"}}), edge},
        // Cut short just before the edge.
        {utf8_placed({{edge - 1, "\xD0" "a"}, {2 * edge, "a"}}), edge - 1},
        {utf8_placed({{edge - 2, "\xE2\x94" "a"}, {2 * edge, "a"}}), edge - 2},
        // Four bytes that continue nothing after a whole character: the
        // first is wrong, not the fourth, where the next chunk starts.
        {utf8_placed({{edge - 4, emoji + "\x80\x80\x80\x80"}, {2 * edge, "a"}}),
         edge},
        // Of two, the one in the earlier chunk.
        {utf8_placed({{edge + 10, "\x80"}, {3 * edge + 10, "\xFF"}}), edge + 10},
        // Cut off by the end of the file, across an edge and after one.
        {utf8_placed({{edge - 1, "\xF0\x9F\x98"}}), edge - 1},
        {utf8_placed({{edge, "\xD0"}}), edge},
    };
    for (const auto& [letter, charset] : utf8_targets) {
        const std::string option = std::string("-u") + letter;
        for (std::size_t i = 0; i < std::size(valid); ++i) {
            const std::string where = option + " valid case " + std::to_string(i);
            const std::string expected = utf8_as_page(charset, valid[i]);
            const Outcome one = convert(option, valid[i], Source::mapped_file, "1");
            const Outcome two = convert(option, valid[i], Source::mapped_file, "2");
            EXPECT_EQ(one.result.status, 0) << where << one.result.err;
            EXPECT_EQ(two.result.status, 0) << where << two.result.err;
            EXPECT_TRUE(one.output == expected) << where;
            EXPECT_TRUE(two.output == expected) << where;
            // The same count of characters replaced, lines and bytes.
            EXPECT_EQ(without_timing(one.result.err),
                      without_timing(two.result.err))
                << where;
        }
        for (const Bad& c : bad) {
            const std::string where = option + " bad at " + std::to_string(c.offset);
            for (const char* threads : thread_counts) {
                ScratchDirectory scratch;
                write_file(scratch / "in", c.input);
                write_file(scratch / "out", "old");
                const ToolResult result =
                    run_tool({.arguments = {option, "in", "out"},
                              .directory = scratch.path(),
                              .environment = {threads_setting(threads)}});
                EXPECT_EQ(result.status, 2) << where << " threads " << threads;
                EXPECT_EQ(last_message(result.err),
                          "\n\a\tUnable to read file \"in\" as UTF-8: invalid "
                          "sequence at byte " +
                              std::to_string(c.offset) + ".\n")
                    << where << " threads " << threads;
                EXPECT_EQ(read_file(scratch / "out"), "old") << where;
                EXPECT_EQ(scratch.entries(),
                          (std::vector<std::string>{"in", "out"}))
                    << where;
            }
        }
    }
}

// Bytes a file gains while two threads convert it are converted after the
// rest; a character that the old end cut off is completed by them, and
// one they leave cut off fails the run at its start.  The run is held
// once it knows the file's length, and the bytes are added then.
TEST(Pipeline, Utf8GainedDuringTheRunCompletesACutCharacter) {
    if (driving_windows_build()) GTEST_SKIP() << "LD_PRELOAD";
    const std::size_t edge = 256 * kib;
    struct Case {
        std::string start;
        std::string gained;
        std::size_t bad_offset;  // 0: valid
    };
    const Case cases[] = {
        {utf8_placed({{edge + 5, "\xE2\x94"}}), "\x80ж\n", 0},
        {utf8_placed({{edge - 1, "\xF0"}}), "\x9F\x98\x80", 0},
        {utf8_placed({{3 * edge, "ok"}}), "\xF0\x9F\x98\x80" "ok", 0},
        {utf8_placed({{edge + 5, "\xE2\x94"}}), "a", edge + 5},
        {utf8_placed({{edge + 5, "\xE2"}}), "\x94", edge + 5},
    };
    for (const Case& c : cases) {
        const std::string where = "gaining " + std::to_string(c.gained.size()) +
                                  " bytes after " + std::to_string(c.start.size());
        ScratchDirectory scratch;
        write_file(scratch / "in", c.start);
        write_file(scratch / "out", "old");
        ToolHold hold("fallocate", 1);
        ToolRun run{.arguments = {"-uw", "in", "out"},
                    .directory = scratch.path(),
                    .environment = {threads_setting("2")}};
        hold.add_to(run);
        const pid_t tool = start_tool(run);
        hold.started();
        const bool held = hold.reached();
        if (held) {
            const int in = open((scratch / "in").c_str(), O_WRONLY | O_APPEND);
            EXPECT_EQ(write(in, c.gained.data(), c.gained.size()),
                      static_cast<ssize_t>(c.gained.size()));
            close(in);
        }
        hold.release();
        const ToolResult result = finish_tool(tool);
        ASSERT_TRUE(held) << where << result.err;
        if (c.bad_offset == 0) {
            EXPECT_EQ(result.status, 0) << where << result.err;
            EXPECT_TRUE(read_file(scratch / "out") ==
                        utf8_as_page("CP1251", c.start + c.gained))
                << where;
        } else {
            EXPECT_EQ(result.status, 2) << where;
            EXPECT_EQ(last_message(result.err),
                      "\n\a\tUnable to read file \"in\" as UTF-8: invalid "
                      "sequence at byte " +
                          std::to_string(c.bad_offset) + ".\n")
                << where;
            EXPECT_EQ(read_file(scratch / "out"), "old") << where;
        }
    }
}

// A file that holds less than a byte-order mark when the run starts, and
// gains the rest of one and some text while two threads convert it: the
// mark is dropped as when it is there from the start, not written as a
// "?".  The run is held at its first read, and the bytes added then.
TEST(Pipeline, Utf8ByteOrderMarkGainedDuringTheRunIsDropped) {
    if (driving_windows_build()) GTEST_SKIP() << "LD_PRELOAD";
    const std::string mark = "\xEF\xBB\xBF";
    const std::string text = "Привет\n";
    for (std::size_t had = 0; had < mark.size(); ++had) {
        const std::string where = "with " + std::to_string(had) +
                                  " bytes of the mark at the start";
        ScratchDirectory scratch;
        write_file(scratch / "in", mark.substr(0, had));
        ToolHold hold("read", 1);
        ToolRun run{.arguments = {"-uw", "in", "out"},
                    .directory = scratch.path(),
                    .environment = {threads_setting("2")}};
        hold.add_to(run);
        const pid_t tool = start_tool(run);
        hold.started();
        const bool held = hold.reached();
        if (held) {
            const std::string gained = mark.substr(had) + text;
            const int in = open((scratch / "in").c_str(), O_WRONLY | O_APPEND);
            EXPECT_EQ(write(in, gained.data(), gained.size()),
                      static_cast<ssize_t>(gained.size()));
            close(in);
        }
        hold.release();
        const ToolResult result = finish_tool(tool);
        ASSERT_TRUE(held) << where << result.err;
        EXPECT_EQ(result.status, 0) << where << result.err;
        EXPECT_EQ(result.err.find("replaced"), std::string::npos)
            << where << result.err;
        EXPECT_TRUE(read_file(scratch / "out") == "\xCF\xF0\xE8\xE2\xE5\xF2\n")
            << where;
    }
}

// The writes a good run of `option` on `input` into a new file makes.
long writes_into_a_file(const std::string& option, const std::string& input,
                        const char* threads) {
    ScratchDirectory scratch;
    write_file(scratch / "in", input);
    const std::string log = scratch / "log";
    run_tool({.arguments = {option, "in", "out"},
              .directory = scratch.path(),
              .environment = {std::string("LD_PRELOAD=") + FAULT_LIBRARY,
                              "TAVRINK_FAULT_LOG=" + log,
                              threads_setting(threads)}});
    const std::string calls = read_file(log);
    long writes = 0;
    for (std::size_t at = 0; (at = calls.find("write\n", at)) != std::string::npos;
         at += 6)
        if (at == 0 || calls[at - 1] == '\n') ++writes;
    return writes;
}

// A write fails while the other thread is converting: the run ends with
// the write's reason, the target keeps its old content and no temporary
// file stays.  Into standard output, exactly what one thread got out
// before the failed write is there: nothing after it.  Into a file, the
// gathered blocks of two threads go out in fewer writes: the last of them
// fails in place of a later one.
TEST(Pipeline, WriteFailureEndsTheRunWithItsReason) {
    if (driving_windows_build()) GTEST_SKIP() << "LD_PRELOAD";
    const std::string options[] = {"-kw", "--ae", "-ku", "-uw", "--h", "-a"};
    for (const std::string& option : options) {
        const std::string input = input_for(option, 6 * mib + 5);
        const long file_writes[2] = {writes_into_a_file(option, input, "1"),
                                     writes_into_a_file(option, input, "2")};
        for (int nth : {1, 3, 9}) {
            std::string standard_output[2];
            for (int t = 0; t < 2; ++t) {
                const std::string where = option + " write " +
                                          std::to_string(nth) + " threads " +
                                          thread_counts[t];
                const std::vector<std::string> environment = {
                    std::string("LD_PRELOAD=") + FAULT_LIBRARY,
                    "TAVRINK_FAULT=write:" + std::to_string(nth) + ":ENOSPC:once",
                    threads_setting(thread_counts[t])};
                ScratchDirectory scratch;
                write_file(scratch / "in", input);
                write_file(scratch / "out", "old");
                ASSERT_GE(file_writes[t], 3) << where;
                const long file_nth = std::min<long>(nth, file_writes[t]);
                std::vector<std::string> file_environment = environment;
                file_environment[1] =
                    "TAVRINK_FAULT=write:" + std::to_string(file_nth) +
                    ":ENOSPC:once";
                const ToolResult named = run_tool({.arguments = {option, "in", "out"},
                                                   .directory = scratch.path(),
                                                   .environment = file_environment});
                EXPECT_EQ(named.status, 2) << where;
                EXPECT_EQ(last_message(named.err),
                          "\n\a\tUnable to write file \"out\": No space left on "
                          "device.\n")
                    << where;
                // No pass says "done.": the one there closes "All done.".
                EXPECT_EQ(named.err.find(done), named.err.size() - done.size())
                    << where;
                EXPECT_EQ(read_file(scratch / "out"), "old") << where;
                EXPECT_EQ(scratch.entries(),
                          (std::vector<std::string>{"in", "out"}))
                    << where;

                const ToolResult piped = run_tool(
                    {.arguments = {option, "in"},
                     .directory = scratch.path(),
                     .standard_output = scratch / "stdout",
                     .environment = environment});
                EXPECT_EQ(piped.status, 2) << where;
                EXPECT_EQ(last_message(piped.err),
                          "\n\a\tUnable to write standard output: No space "
                          "left on device.\n")
                    << where;
                standard_output[t] = read_file(scratch / "stdout");
            }
            EXPECT_TRUE(standard_output[0] == standard_output[1])
                << option << " write " << nth << ": "
                << standard_output[0].size() << " bytes with one thread, "
                << standard_output[1].size() << " with two";
        }
    }
}

// A read of a pipe fails while the other thread writes: the read's reason
// ends the run.  A cut in the UTF-8 is found after blocks were handed over
// to be written: they are written first, as one thread writes them, and
// nothing after.
TEST(Pipeline, ReadFailureAndInvalidInputEndTheRunWithTheirReason) {
    if (driving_windows_build()) GTEST_SKIP() << "LD_PRELOAD, /dev/fd";
    signal(SIGPIPE, SIG_IGN);
    for (const char* threads : thread_counts) {
        for (const std::string option : {"-kw", "-ku", "-uw", "--h", "-a"}) {
            const std::string where = option + " threads " + threads;
            ScratchDirectory scratch;
            write_file(scratch / "out", "old");
            PipeFeed feed(input_for(option, 3 * mib));
            const pid_t tool = start_tool(
                {.arguments = {option, "/dev/fd/3", "out"},
                 .directory = scratch.path(),
                 .environment = {std::string("LD_PRELOAD=") + FAULT_LIBRARY,
                                 "TAVRINK_FAULT=read:20:EIO:once",
                                 threads_setting(threads)},
                 .inherited = {{3, feed.reading_end()}}});
            feed.close_reading_end();
            const ToolResult result = finish_tool(tool);
            EXPECT_EQ(result.status, 2) << where;
            EXPECT_EQ(last_message(result.err),
                      "\n\a\tUnable to read file \"/dev/fd/3\": Input/output "
                      "error.\n")
                << where;
            EXPECT_EQ(read_file(scratch / "out"), "old") << where;
            EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"out"}))
                << where;
        }
    }

    // The bad byte in the first block, in a block still gathered for a
    // write, and where a gathered write just went.
    for (std::size_t wanted : {std::size_t{77}, 1 * mib + 77, 2 * mib + 77}) {
        std::string input = mixed_utf8(3 * mib);
        std::size_t bad = wanted;
        while ((input[bad] & 0xC0) == 0x80) ++bad;
        input[bad] = '\xFF';
        const std::string where = "bad byte at " + std::to_string(bad);
        std::string standard_output[2];
        for (int t = 0; t < 2; ++t) {
            ScratchDirectory scratch;
            write_file(scratch / "in", input);
            write_file(scratch / "out", "old");
            const std::vector<std::string> environment = {
                threads_setting(thread_counts[t])};
            const std::string message =
                "\n\a\tUnable to read file \"in\" as UTF-8: invalid sequence "
                "at byte " +
                std::to_string(bad) + ".\n";
            const ToolResult named = run_tool({.arguments = {"-uw", "in", "out"},
                                               .directory = scratch.path(),
                                               .environment = environment});
            EXPECT_EQ(named.status, 2) << where;
            EXPECT_EQ(last_message(named.err), message) << where;
            EXPECT_EQ(read_file(scratch / "out"), "old") << where;
            const ToolResult piped = run_tool(
                {.arguments = {"-uw", "in"},
                 .directory = scratch.path(),
                 .standard_output = scratch / "stdout",
                 .environment = environment});
            EXPECT_EQ(piped.status, 2) << where;
            EXPECT_EQ(last_message(piped.err), message) << where;
            standard_output[t] = read_file(scratch / "stdout");
        }
        // Everything before the block that holds the bad byte.
        EXPECT_EQ(standard_output[0].size(), standard_output[1].size()) << where;
        EXPECT_TRUE(standard_output[0] == standard_output[1]) << where;
        EXPECT_EQ(standard_output[1].empty(), bad < 256 * kib) << where;
    }
}

// The input loses its tail while the writing thread waits on a full FIFO
// and the converting one has gone ahead: no block made from bytes past the
// new end leaves the process, however far ahead the conversion was, and
// the run fails.
TEST(Pipeline, InputCutWhileTheWriterWaits) {
    if (driving_windows_build()) GTEST_SKIP() << "mapped input, FIFO output";
    signal(SIGPIPE, SIG_IGN);
    const std::size_t size = 7 * mib + 11;
    const std::size_t cut = 3 * mib + 5;
    for (const char* threads : thread_counts) {
        for (const std::string option : {"-kw", "--ae", "-wu"}) {
            const std::string where = option + " threads " + threads;
            ScratchDirectory scratch;
            const std::string input = mixed_bytes(size);
            write_file(scratch / "in", input);
            ASSERT_EQ(mkfifo((scratch / "out").c_str(), 0600), 0);
            const pid_t tool = start_tool({.arguments = {option, "in", "out"},
                                           .directory = scratch.path(),
                                           .environment = {threads_setting(threads)}});
            const int fifo = open((scratch / "out").c_str(), O_RDONLY);
            ASSERT_GE(fifo, 0);
            // The first block is on its way out: the writer now waits on
            // the FIFO, the converting thread runs ahead as far as it may.
            std::string received(65536, '\0');
            std::size_t at = 0;
            for (ssize_t count; at < received.size() &&
                                (count = read(fifo, received.data() + at,
                                              received.size() - at)) > 0;)
                at += static_cast<std::size_t>(count);
            ASSERT_EQ(at, received.size()) << where;
            ASSERT_EQ(truncate((scratch / "in").c_str(), cut), 0);
            char buffer[65536];
            for (ssize_t count; (count = read(fifo, buffer, sizeof buffer)) > 0;)
                received.append(buffer, static_cast<std::size_t>(count));
            close(fifo);
            const ToolResult result = finish_tool(tool);
            EXPECT_EQ(result.status, 2) << where;
            EXPECT_EQ(last_message(result.err),
                      "\n\a\tUnable to read file \"in\": it changed while it "
                      "was read.\n")
                << where;
            // Made from at most the bytes the file still has.
            ScratchDirectory reference;
            write_file(reference / "in", input.substr(0, cut));
            const ToolResult whole = run_tool({.arguments = {option, "in", "out"},
                                               .directory = reference.path()});
            ASSERT_EQ(whole.status, 0);
            const std::string expected = read_file(reference / "out");
            EXPECT_LE(received.size(), expected.size()) << where;
            EXPECT_TRUE(received == expected.substr(0, received.size()))
                << where << ": bytes that were not in the input";
        }
    }
}

// A signal while the writing thread is in a write, and while the
// converting thread reads: the temporary file goes and the process ends by
// that signal.  The fault library sends it to the process right at a
// failing write or read, as from outside.
TEST(Pipeline, SignalWhileEitherThreadIsBusyRemovesTheTemporaryFile) {
    if (driving_windows_build()) GTEST_SKIP() << "POSIX signals, LD_PRELOAD";
    signal(SIGPIPE, SIG_IGN);
    for (const char* threads : thread_counts) {
        for (const char* fault : {"write:4:EIO:once", "read:6:EIO:once"}) {
            for (int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGUSR1}) {
                const std::string where = std::string(fault) + " " +
                                          strsignal(signal_number) +
                                          " threads " + threads;
                ScratchDirectory scratch;
                write_file(scratch / "out", "old");
                PipeFeed feed(mixed_bytes(4 * mib));
                const pid_t tool = start_tool(
                    {.arguments = {"-ku", "/dev/fd/3", "out"},
                     .directory = scratch.path(),
                     .environment = {std::string("LD_PRELOAD=") + FAULT_LIBRARY,
                                     std::string("TAVRINK_FAULT=") + fault,
                                     "TAVRINK_FAULT_SIGNAL=" +
                                         std::to_string(signal_number),
                                     threads_setting(threads)},
                     .inherited = {{3, feed.reading_end()}}});
                feed.close_reading_end();
                const ToolResult result = finish_tool(tool);
                EXPECT_EQ(result.signal, signal_number) << where << result.err;
                EXPECT_EQ(read_file(scratch / "out"), "old") << where;
                EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"out"}))
                    << where;
            }
        }
    }
}

// Two threads converting a file read from its start into the tool's own
// output file each read, convert and write chunks of their own.  A read
// that fails, a write that fails and an input that shrinks, whichever
// thread meets them while the other is busy with its own chunk, end the
// run with their own reason; the target keeps its old content and no
// temporary file stays.
TEST(Pipeline, ChunksOfBothThreadsFailWithTheirReason) {
    if (driving_windows_build()) GTEST_SKIP() << "LD_PRELOAD";
    const std::string unable_to_read =
        "\n\a\tUnable to read file \"in\": Input/output error.\n";
    const std::string unable_to_write =
        "\n\a\tUnable to write file \"out\": No space left on device.\n";
    struct Case {
        std::string fault;
        const std::string& message;
    };
    const Case cases[] = {
        {"read:1:EIO:once", unable_to_read},
        {"read:2:EIO:once", unable_to_read},
        {"read:7:EIO:once", unable_to_read},
        {"read:7:EIO:onward", unable_to_read},
        {"write:1:ENOSPC:once", unable_to_write},
        {"write:2:ENOSPC:once", unable_to_write},
        {"write:7:ENOSPC:onward", unable_to_write},
    };
    for (const std::string option : {"-kw", "--ae", "-ku", "-a", "-uw"}) {
        const std::string input = input_for(option, 6 * mib + 5);
        for (const Case& c : cases) {
            const std::string where = option + " " + c.fault;
            ScratchDirectory scratch;
            write_file(scratch / "in", input);
            write_file(scratch / "out", "old");
            const ToolResult result = run_tool(
                {.arguments = {option, "in", "out"},
                 .directory = scratch.path(),
                 .environment = {std::string("LD_PRELOAD=") + FAULT_LIBRARY,
                                 "TAVRINK_FAULT=" + c.fault,
                                 threads_setting("2")}});
            EXPECT_EQ(result.status, 2) << where;
            EXPECT_EQ(last_message(result.err), c.message) << where;
            EXPECT_EQ(read_file(scratch / "out"), "old") << where;
            EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"in", "out"}))
                << where;
        }
    }

    // The input loses its tail while a write is held: the other thread
    // reads on, or has read everything; either way the run fails.  So
    // also while the writing thread of a pipeline into the tool's own
    // file is held (-uw, --h).
    for (const char* threads : thread_counts) {
        for (const std::string option : {"-kw", "-ku", "-a", "-uw", "--h"}) {
            const std::string where = option + " threads " + threads;
            ScratchDirectory scratch;
            write_file(scratch / "in", input_for(option, 7 * mib + 11));
            write_file(scratch / "out", "old");
            ToolHold hold("write", 2);
            ToolRun run{.arguments = {option, "in", "out"},
                        .directory = scratch.path(),
                        .environment = {threads_setting(threads)}};
            hold.add_to(run);
            const pid_t tool = start_tool(run);
            hold.started();
            const bool held = hold.reached();
            const bool cut =
                held && truncate((scratch / "in").c_str(), 3 * mib + 5) == 0;
            hold.release();
            const ToolResult result = finish_tool(tool);
            ASSERT_TRUE(held) << where << result.err;
            ASSERT_TRUE(cut) << where;
            EXPECT_EQ(result.status, 2) << where;
            EXPECT_EQ(last_message(result.err),
                      "\n\a\tUnable to read file \"in\": it changed while it "
                      "was read.\n")
                << where;
            EXPECT_EQ(read_file(scratch / "out"), "old") << where;
            EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"in", "out"}))
                << where;
        }
    }
}

// A signal while one thread writes a chunk and while one reads one: the
// temporary file goes and the process ends by that signal.
TEST(Pipeline, SignalWhileChunksAreReadOrWrittenRemovesTheTemporaryFile) {
    if (driving_windows_build()) GTEST_SKIP() << "POSIX signals, LD_PRELOAD";
    for (const std::string option : {"-kw", "-ku", "-uw"}) {
        for (const char* fault : {"write:4:EIO:once", "read:6:EIO:once"}) {
            for (int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGUSR1}) {
                const std::string where = option + " " + fault + " " +
                                          strsignal(signal_number);
                ScratchDirectory scratch;
                write_file(scratch / "in", input_for(option, 4 * mib));
                write_file(scratch / "out", "old");
                const ToolResult result = run_tool(
                    {.arguments = {option, "in", "out"},
                     .directory = scratch.path(),
                     .environment = {std::string("LD_PRELOAD=") + FAULT_LIBRARY,
                                     std::string("TAVRINK_FAULT=") + fault,
                                     "TAVRINK_FAULT_SIGNAL=" +
                                         std::to_string(signal_number),
                                     threads_setting("2")}});
                EXPECT_EQ(result.signal, signal_number) << where << result.err;
                EXPECT_EQ(read_file(scratch / "out"), "old") << where;
                EXPECT_EQ(scratch.entries(),
                          (std::vector<std::string>{"in", "out"}))
                    << where;
            }
        }
    }
}

// Two threads set disk space aside for the tool's own output file ahead
// of what they write: none of it stays past the end of a complete output.
TEST(Pipeline, NoDiskSpaceStaysSetAsideAfterTheEnd) {
    if (driving_windows_build()) GTEST_SKIP() << "no space set aside there";
    for (const std::string option : {"-kw", "-ku", "-uw", "--h", "-a"}) {
        ScratchDirectory scratch;
        write_file(scratch / "in", input_for(option, 3 * mib + 7));
        const ToolResult result = run_tool({.arguments = {option, "in", "out"},
                                            .directory = scratch.path(),
                                            .environment = {threads_setting("2")}});
        ASSERT_EQ(result.status, 0) << option << result.err;
        struct stat info {};
        ASSERT_EQ(stat((scratch / "out").c_str(), &info), 0);
        const std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
        const std::uint64_t allocated =
            static_cast<std::uint64_t>(info.st_blocks) * 512;
        // Whole blocks, and a few more for the file system's own records.
        EXPECT_LE(allocated, (size + 4095) / 4096 * 4096 + 64 * kib)
            << option << ": " << allocated << " bytes taken for " << size;
    }
}

// Standard input that is a file is left read to its end, however many
// threads read it, so that whatever reads it next finds nothing left
// ({ tavrink -kw - out; cat; } < file).
TEST(Pipeline, StandardInputIsLeftReadToItsEnd) {
    if (driving_windows_build()) GTEST_SKIP() << "descriptor positions";
    for (const char* threads : thread_counts) {
        for (const std::string option : {"-kw", "-ku", "-uw"}) {
            const std::string where = option + " threads " + threads;
            ScratchDirectory scratch;
            const std::string input = input_for(option, 1 * mib + 3);
            write_file(scratch / "in", input);
            const int in = open((scratch / "in").c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(in, 0);
            const ToolResult result =
                run_tool({.arguments = {option, "-", "out"},
                          .directory = scratch.path(),
                          .environment = {threads_setting(threads)},
                          .inherited = {{0, in}}});
            EXPECT_EQ(result.status, 0) << where << result.err;
            EXPECT_EQ(lseek(in, 0, SEEK_CUR), static_cast<off_t>(input.size()))
                << where;
            close(in);
        }
    }
}

// At exit the process is down to its one thread, whether the run succeeded
// or ended on a failure of either thread.
TEST(Pipeline, NoThreadIsLeftAtExit) {
    if (driving_windows_build()) GTEST_SKIP() << "LD_PRELOAD, /proc";
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string fault;  // for the fault library, or none
    };
    const Case cases[] = {
        {"converted", {"-kw", "in", "out"}, ""},
        {"every option of -a", {"-a", "in", "out"}, ""},
        {"hex dump", {"--h", "in", "out"}, ""},
        {"write failed", {"-ku", "in", "out"}, "write:2:EIO:once"},
        {"read failed", {"-kw", "in", "out"}, "read:1:EIO:once"},
        {"not UTF-8", {"-uk", "in", "out"}, ""},
        {"from UTF-8", {"-uw", "in", "out"}, ""},
        {"from UTF-8, write failed", {"-uw", "in", "out"}, "write:2:EIO:once"},
        {"from UTF-8, read failed", {"-uw", "in", "out"}, "read:2:EIO:once"},
    };
    for (const Case& c : cases) {
        ScratchDirectory scratch;
        // UTF-8 where the case is named for it.
        const bool utf8 = std::string(c.name).starts_with("from UTF-8");
        write_file(scratch / "in", utf8 ? mixed_utf8(2 * mib) : mixed_bytes(2 * mib));
        std::string preload = THREAD_CENSUS_LIBRARY;
        std::vector<std::string> environment = {threads_setting("2"),
                                                "TAVRINK_CENSUS=" + scratch / "census"};
        if (!c.fault.empty()) {
            preload += std::string(":") + FAULT_LIBRARY;
            environment.push_back("TAVRINK_FAULT=" + c.fault);
        }
        environment.push_back("LD_PRELOAD=" + preload);
        const ToolResult result = run_tool({.arguments = c.arguments,
                                            .directory = scratch.path(),
                                            .environment = environment});
        EXPECT_EQ(result.signal, 0) << c.name;
        if (utf8) {
            EXPECT_EQ(result.status, c.fault.empty() ? 0 : 2) << c.name;
        }
        EXPECT_EQ(read_file(scratch / "census"), "1\n") << c.name;
    }
}

// Only 1 and 2 are thread counts; anything else is refused before a run.
TEST(Pipeline, UnknownThreadCountIsRefused) {
    for (const char* setting : {"0", "3", "two", " 2", ""}) {
        ScratchDirectory scratch;
        write_file(scratch / "in", "abc");
        const ToolResult result =
            run_tool({.arguments = {"-kw", "in", "out"},
                      .directory = scratch.path(),
                      .environment = {std::string("TAVRINK_THREADS=") + setting}});
        EXPECT_EQ(result.status, 2) << setting;
        EXPECT_EQ(result.err, banner + "\n\a\tUnknown thread count \"" + setting +
                                  "\" in TAVRINK_THREADS: use 1 or 2.\n")
            << setting;
        EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"in"})) << setting;
    }
}

// What converts nothing (usage, identification, statistics, -g) does not
// read the settings of the passes: a bad one does not change its status.
// A run that converts does, -gX and -GX too.
TEST(Pipeline, BadPassSettingsConcernOnlyConversions) {
    ScratchDirectory scratch;
    write_file(scratch / "in", "\xF0\xD2\xC9\xD7\xC5\xD4, \xCD\xC9\xD2!\n");
    const struct {
        std::vector<std::string> arguments;
        int status;
    } cases[] = {
        {{"-v"}, 1}, {{"-h"}, 1}, {{"-s", "in"}, 1}, {{"-g", "in"}, 0},
        {{"-kw", "in", "out"}, 2}, {{"-gu", "in", "out"}, 2},
        {{"-Gu", "-n", "in"}, 2},
    };
    for (const char* setting :
         {"TAVRINK_THREADS=", "TAVRINK_THREADS=3", "TAVRINK_KERNEL=scalar"})
        for (const auto& c : cases) {
            const ToolResult result = run_tool({.arguments = c.arguments,
                                                .directory = scratch.path(),
                                                .environment = {setting}});
            EXPECT_EQ(result.status, c.status)
                << setting << " " << c.arguments[0] << "\n" << result.err;
            EXPECT_EQ(result.err.find("TAVRINK_") != std::string::npos,
                      c.status == 2)
                << setting << " " << c.arguments[0] << "\n" << result.err;
        }
    EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"in"}));
}

// The Windows program, under Wine: its second thread writes what one
// thread writes.
TEST(Windows, OneAndTwoThreadsWriteTheSame) {
    if (!driving_windows_build()) GTEST_SKIP() << "for the Windows build";
    for (const std::string option : {"-kw", "-ku", "-uw", "--h"}) {
        const std::string input = input_for(option, 2 * mib + 3);
        const Outcome one = convert(option, input, Source::mapped_file, "1");
        const Outcome two = convert(option, input, Source::mapped_file, "2");
        EXPECT_EQ(one.result.status, 0) << option;
        EXPECT_EQ(two.result.status, 0) << option;
        EXPECT_TRUE(one.output == two.output) << option;
    }
}
