// What the engine tells the run's events and what it counts, seen from
// inside the process: the engine says what happened, with its data, and
// writes nothing to the console itself.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "engine/all_tables.hpp"
#include "engine/progress.hpp"
#include "engine/run.hpp"
#include "engine/whole_input.hpp"
#include "expected.hpp"
#include "tool_runner.hpp"

namespace {

// Every event as one line of text, in the order told.
class RecordedEvents final : public RunEvents {
public:
    // Each override appends exactly one line, and the tests compare the whole vector at once. So
    // an extra event, a missing one, a different order or a changed wording each fails the check,
    // and an empty vector means the engine told nothing.
    std::vector<std::string> told;

    void pass_started(const char* source, const char* target) override {
        told.push_back(std::string("pass ") + source + " -> " + target);
    }
    void pass_done() override { told.push_back("done"); }
    void progress_step() override { told.push_back("step"); }
    void writing_standard_output() override {
        told.push_back("standard output");
    }
    void hex_dump_started() override { told.push_back("hex dump"); }
    void characters_replaced(std::uint64_t count, const char* page) override {
        told.push_back("replaced " + std::to_string(count) + " " + page);
    }
    void missing_file_name() override { told.push_back("missing file name"); }
    void not_opened(const std::string& path, int error) override {
        // The error is written as its decimal errno value, not as a message, so the expected lines
        // can be built with std::to_string(ENOENT) or EISDIR without depending on the platform's
        // wording.
        told.push_back("not opened " + path + " " + std::to_string(error));
    }
    void not_read(const std::string& path, int error) override {
        told.push_back("not read " + path + " " + std::to_string(error));
    }
    void changed_while_read(const std::string& path) override {
        told.push_back("changed " + path);
    }
    void not_utf8(const std::string& path, std::uint64_t offset) override {
        // The offset is the byte index of the first byte that is not UTF-8. For "caf\xE9\n" the
        // bytes are c=0, a=1, f=2, 0xE9=3, so the line ends in " 3".
        told.push_back("not UTF-8 " + path + " " + std::to_string(offset));
    }
    void input_is_output(const std::string& path) override {
        told.push_back("input is output " + path);
    }
    void input_may_be_output(const std::string& path, int error) override {
        told.push_back("input may be output " + path + " " +
                       std::to_string(error));
    }
    void not_written(const std::string& path, int error) override {
        told.push_back("not written " + path + " " + std::to_string(error));
    }
    void converted_text_kept(const std::string& temporary) override {
        told.push_back("kept " + temporary);
    }
    void temporary_not_removed(const std::string& temporary,
                               int error) override {
        told.push_back("not removed " + temporary + " " +
                       std::to_string(error));
    }
    void not_spooled(const std::string& path, int error) override {
        told.push_back("not spooled " + path + " " + std::to_string(error));
    }
};

// `size` bytes that differ from block to block, a line end every 100.
std::string patterned(std::size_t size) {
    // Byte i is 'a' + i % 23, except where i % 100 == 99, which becomes '\n'. For example, i=99
    // gives '\n' and i=100 gives 'a'+8='i'. The whole pattern repeats only every lcm(23,100)=2300
    // bytes, so pieces that are handed over twice or out of order show up when the text is
    // compared with the content.
    std::string text(size, 'a');
    for (std::size_t i = 0; i < size; ++i)
        text[i] = i % 100 == 99 ? '\n' : static_cast<char>('a' + i % 23);
    return text;
}

}  // namespace

TEST(WholeInput, TakesEveryByteInOrderAndTellsNothing) {
    ScratchDirectory scratch;
    // More than one block, and not a whole number of them.
    const std::string content = patterned(700 * 1024 + 5);
    write_file(scratch / "in", content);
    RunCounts counts;
    RecordedEvents events;
    // The counts and events given to this ActiveRun are where read_whole_input tells its events
    // while the run is in scope.
    const ActiveRun run(counts, events);
    std::string taken;
    int calls = 0;
    EXPECT_TRUE(read_whole_input(
        scratch / "in", [&](const unsigned char* data, std::size_t size) {
            taken.append(reinterpret_cast<const char*>(data), size);
            ++calls;
            // Returning true asks the reader for the next piece.
            return true;
        }));
    EXPECT_EQ(taken, content);
    // More than one call shows that the input was handed over in pieces, not as a single buffer.
    EXPECT_GT(calls, 1);
    EXPECT_EQ(events.told, std::vector<std::string>{});
}

TEST(WholeInput, StopsOnceTheTakerHasSeenEnough) {
    ScratchDirectory scratch;
    write_file(scratch / "in", patterned(700 * 1024));
    RunCounts counts;
    RecordedEvents events;
    const ActiveRun run(counts, events);
    int calls = 0;
    EXPECT_TRUE(read_whole_input(scratch / "in",
                                 [&](const unsigned char*, std::size_t) {
                                     ++calls;
                                     // Returning false after the first piece stops the read early.
                                     // read_whole_input still returns true, so an early stop is a
                                     // success and is told as nothing.
                                     return false;
                                 }));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(events.told, std::vector<std::string>{});
}

TEST(WholeInput, FailuresAreToldWithTheirPathAndReason) {
    ScratchDirectory scratch;
    struct Case {
        std::string path;
        std::string told;
    };
    // A missing file fails at open with ENOENT. A directory opens but its read fails with EISDIR,
    // so the two cases reach different events.
    const std::vector<Case> cases = {
        {scratch / "absent",
         "not opened " + (scratch / "absent") + " " + std::to_string(ENOENT)},
        // A folder opens, but does not read.
        {scratch.path(),
         "not read " + scratch.path() + " " + std::to_string(EISDIR)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        RunCounts counts;
        RecordedEvents events;
        const ActiveRun run(counts, events);
        int calls = 0;
        EXPECT_FALSE(read_whole_input(c.path,
                                      [&](const unsigned char*, std::size_t) {
                                          ++calls;
                                          return true;
                                      }));
        // On either failure the taker is never called, so no bytes are handed out before the
        // failure is told.
        EXPECT_EQ(calls, 0);
        EXPECT_EQ(events.told, std::vector<std::string>{c.told});
    }
}

TEST(WholeInput, AFileThatShrinksWhileReadIsToldAsChanged) {
    ScratchDirectory scratch;
    const std::string path = scratch / "in";
    write_file(path, patterned(700 * 1024));
    RunCounts counts;
    RecordedEvents events;
    const ActiveRun run(counts, events);
    int calls = 0;
    // The first block is had; then the file is cut, before the reader
    // looks at it again.  Its bytes are not looked at after the cut.
    EXPECT_FALSE(read_whole_input(path, [&](const unsigned char*, std::size_t) {
        if (++calls == 1) {
            // The file is cut to 10 bytes while the reader holds the first piece. The reader must
            // notice this on its next look, return false and tell "changed" rather than treat the
            // cut as a normal end.
            EXPECT_EQ(truncate(path.c_str(), 10), 0);
        }
        return true;
    }));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(events.told, std::vector<std::string>{"changed " + path});
}

TEST(RunEvents, ASingleRunTellsItsEventsAndWritesNothingToTheConsole) {
    ScratchDirectory scratch;
    // These are 7 bytes with 2 line ends. 0xC1 and 0xC2 are not valid UTF-8, but koi_win takes
    // single bytes, so nothing is counted as replaced.
    write_file(scratch / "in", "abc\n\xC1\xC2\n");
    RunCounts counts;
    RecordedEvents events;
    testing::internal::CaptureStderr();
    RunResult result;
    {
        const ActiveRun run(counts, events);
        // The result is assigned inside the block so that the ActiveRun ends before stderr is read
        // back. Any output written while the run ends is then still captured.
        result = run_single(scratch / "in", scratch / "out", Mode::koi_win);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(result, RunResult::done);
    // A single run tells only "done": no pass line is expected, and no progress step happens at
    // this size.
    EXPECT_EQ(events.told, std::vector<std::string>{"done"});
    EXPECT_EQ(counts.bytes, 7u);
    EXPECT_EQ(counts.lines, 2u);
    EXPECT_EQ(counts.replaced, 0u);
}

TEST(RunEvents, FailuresOfASingleRunAreToldOnce) {
    ScratchDirectory scratch;
    write_file(scratch / "in", "abc");
    write_file(scratch / "latin1", "caf\xE9\n");
    struct Case {
        std::string input;
        std::string output;
        Mode mode;
        std::vector<std::string> told;
    };
    const std::vector<Case> cases = {
        {"", scratch / "out", Mode::koi_win, {"missing file name"}},
        {scratch / "absent", scratch / "out", Mode::koi_win,
         {"not opened " + (scratch / "absent") + " " +
          std::to_string(ENOENT)}},
        {scratch / "in", scratch / "no/out", Mode::koi_win,
         {"not opened " + (scratch / "no/out") + " " +
          std::to_string(ENOENT)}},
        {scratch / "latin1", scratch / "out", Mode::utf8_koi,
         {"not UTF-8 " + (scratch / "latin1") + " 3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input + " " + c.output);
        RunCounts counts;
        RecordedEvents events;
        const ActiveRun run(counts, events);
        // Each case may fail with any result other than done. Only the told lines must match
        // exactly, one per failure.
        EXPECT_NE(run_single(c.input, c.output, c.mode), RunResult::done);
        EXPECT_EQ(events.told, c.told);
    }
    // A failed run leaves nothing behind.
    EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"in", "latin1"}));
}

TEST(RunEvents, TheAllTablesRunTellsEachPassAndCountsThemAll) {
    ScratchDirectory scratch;
    write_file(scratch / "in", "ab\n");
    RunCounts counts;
    RecordedEvents events;
    {
        const ActiveRun run(counts, events);
        EXPECT_EQ(run_all_tables(scratch / "in", scratch / "out"),
                  RunResult::done);
    }
    std::vector<std::string> expected;
    // Every table gives a "pass" line with its labels, followed by "done", in the order
    // cyrillic_tables() lists them.
    for (const PublishedTable& table : cyrillic_tables()) {
        expected.push_back(std::string("pass ") + table.source_label + " -> " +
                           table.target_label);
        expected.push_back("done");
    }
    EXPECT_EQ(events.told, expected);
    // "ab\n" is 3 bytes and 1 line, so totals of 30 and 10 mean the input was read and counted
    // once for each of the 10 passes these numbers imply.
    EXPECT_EQ(counts.bytes, 30u);
    EXPECT_EQ(counts.lines, 10u);
}

TEST(RunEvents, EachRunCountsOnlyWhatItRead) {
    ScratchDirectory scratch;
    write_file(scratch / "in", "one\ntwo\n");
    RecordedEvents events;
    RunCounts first;
    RunCounts second;
    {
        const ActiveRun run(first, events);
        ASSERT_EQ(run_single(scratch / "in", scratch / "a", Mode::koi_win),
                  RunResult::done);
    }
    {
        // The second run gets its own RunCounts but shares the same events object, so the counts
        // must not carry over from the first run.
        const ActiveRun run(second, events);
        ASSERT_EQ(run_single(scratch / "in", scratch / "b", Mode::win_koi),
                  RunResult::done);
    }
    EXPECT_EQ(first.bytes, 8u);
    // "one\ntwo\n" is 8 bytes and 2 lines. The second run shows 8, not 16, so its counts start
    // from zero.
    EXPECT_EQ(second.bytes, 8u);
    EXPECT_EQ(second.lines, 2u);
}
