// `-GX` over a folder tree, end to end: every kind of entry, in place,
// into another folder and told only; the exact list and summary, the
// status, and every file's bytes against iconv(3).  A run stopped by a
// signal at a known file leaves every file old or new and no temporary
// file.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "iconv_oracle.hpp"
#include "tool_runner.hpp"

namespace {

namespace fs = std::filesystem;

// Written for these tests.
const char text[] =
    "Осенью в нашем городе рано темнеет, и фонари зажигают уже к пяти "
    "часам. Старый библиотекарь закрывает зал и выходит на улицу.\n";
const char other_text[] =
    "Дома он ставит чайник, достаёт из буфета варенье и долго смотрит в "
    "окно на реку, по которой плывут огни последнего парохода.\n";

std::string encoded(const char* charset, const std::string& utf8) {
    const std::optional<std::string> bytes =
        through_iconv(charset, "UTF-8", utf8);
    EXPECT_TRUE(bytes) << charset;
    return bytes.value_or("");
}

const std::string newline_name = "new\nline.txt";
// "Привет.txt" with the name itself in KOI-8R, as old archives have it.
const std::string koi_name = "\xF0\xD2\xC9\xD7\xC5\xD4.txt";

// A file of the tree: its name under tree/, what it holds, and what
// converting it to UTF-8 gives (nothing: it must stay as it is).
struct Planted {
    std::string name;
    std::string content;
    std::optional<std::string> converted;
};

std::vector<Planted> planted_files() {
    return {
        {"ascii.txt", "Plain ASCII, nothing to convert.\n", std::nullopt},
        // The start of a program's file (ELF).
        {"binary.bin", std::string("\x7F" "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0", 16),
         std::nullopt},
        {"dos.txt", encoded("CP866", text), text},
        {"empty", "", std::nullopt},
        {"iso.txt", encoded("ISO-8859-5", text), text},
        {"koi.txt", encoded("KOI8-R", text), text},
        {"locked/secret.txt", encoded("KOI8-R", text), std::nullopt},
        {"mac.txt", encoded("MAC-CYRILLIC", text), text},
        {newline_name, encoded("KOI8-R", other_text), other_text},
        {"readonly/inside.txt", encoded("KOI8-R", other_text), other_text},
        {"sub/first.txt", encoded("CP1251", other_text), other_text},
        {"utf8.txt", text, std::nullopt},
        {"win.txt", encoded("CP1251", text), text},
        {koi_name, encoded("CP866", other_text), other_text},
    };
}

// The tree, given to nobody when the suite runs as root, so that the
// locked file and the read-only folder stop nobody as they would anyone.
void plant_tree(const ScratchDirectory& scratch) {
    const std::string tree = scratch / "tree";
    for (const char* folder : {"", "/locked", "/readonly", "/sub"})
        fs::create_directories(tree + folder);
    for (const Planted& file : planted_files())
        write_file(tree + "/" + file.name, file.content);
    ASSERT_EQ(link((tree + "/sub/first.txt").c_str(),
                   (tree + "/sub/second.txt").c_str()), 0);
    ASSERT_EQ(symlink("koi.txt", (tree + "/link").c_str()), 0);
    ASSERT_EQ(mkfifo((tree + "/fifo").c_str(), 0644), 0);
    scratch.hand_to_nobody();
    chmod((tree + "/locked/secret.txt").c_str(), 0);
    chmod((tree + "/readonly").c_str(), 0555);
}

// Every name under `root`, with its kind, so that a stray file shows.
std::vector<std::string> all_names(const std::string& root) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::string name = entry.path().string().substr(root.size() + 1);
        if (entry.is_symlink()) name += " (link)";
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> planted_names() {
    std::vector<std::string> names = {"fifo", "link (link)", "locked",
                                      "readonly", "sub", "sub/second.txt"};
    for (const Planted& file : planted_files()) names.push_back(file.name);
    std::sort(names.begin(), names.end());
    return names;
}

// The run's standard output without the line that holds the time.
std::string without_time(const std::string& out) {
    const std::size_t at = out.find("Time: ");
    if (at == std::string::npos) return out;
    return out.substr(0, at) + out.substr(out.find('\n', at) + 1);
}

bool as_root() { return geteuid() == 0; }

ToolResult run_tree(const ScratchDirectory& scratch,
                    std::vector<std::string> arguments) {
    return run_tool({.arguments = std::move(arguments),
                     .directory = scratch.path(),
                     .as_nobody = true});
}

const char in_place_list[] =
    "tree/ascii.txt: ASCII, ASCII, nothing to convert\n"
    "tree/binary.bin: UNKNOWN, unknown: binary data, control byte 0x02 at byte 4\n"
    "tree/dos.txt: DOS, converted from DOS\n"
    "tree/empty: UNKNOWN, unknown: the file is empty\n"
    "tree/fifo: FIFO, skipped: FIFO\n"
    "tree/iso.txt: ISO, converted from ISO\n"
    "tree/koi.txt: KOI, converted from KOI\n"
    "tree/link: link, skipped: symbolic link, not followed\n"
    "tree/locked/secret.txt: -, failed: Unable to open file "
    "\"tree/locked/secret.txt\". Permission denied.\n"
    "tree/mac.txt: MAC, converted from MAC\n"
    "tree/new\\x0Aline.txt: KOI, converted from KOI\n"
    "tree/readonly/inside.txt: KOI, failed: Unable to open file "
    "\"tree/readonly/inside.txt\". Permission denied.\n"
    "tree/sub/first.txt: WIN, converted from WIN\n"
    "tree/sub/second.txt: WIN, hard link to tree/sub/first.txt, converted once\n"
    "tree/utf8.txt: UTF-8, already UTF-8\n"
    "tree/win.txt: WIN, converted from WIN\n"
    "tree/\\xF0\\xD2\\xC9\\xD7\\xC5\\xD4.txt: DOS, converted from DOS\n"
    "Converted: 8 files, 1005 bytes (DOS 2, ISO 1, KOI 2, MAC 1, WIN 2)\n"
    "Nothing to convert: 2 files, 261 bytes (ASCII 1, UTF-8 1)\n"
    "Unknown, left alone: 2 files, 16 bytes\n"
    "Not sure, left alone: 0 files, 0 bytes\n"
    "Hard links to a file above: 1\n"
    "Skipped (links, FIFOs, devices, sockets): 2\n"
    "Failed: 2\n";

TEST(Tree, InPlace) {
    if (driving_windows_build()) GTEST_SKIP() << "POSIX tree: FIFO, links, modes";
    ScratchDirectory scratch;
    plant_tree(scratch);
    struct stat before {};
    ASSERT_EQ(stat((scratch / "tree/utf8.txt").c_str(), &before), 0);
    for (const unsigned workers : {1u, 2u}) {
        SCOPED_TRACE(workers);
        const ToolResult result = run_tree(
            scratch, {"-Gu", "-j", std::to_string(workers), "tree"});
        EXPECT_EQ(result.status, 2) << result.err;
        if (workers == 1) {
            EXPECT_EQ(without_time(result.out), in_place_list);
        } else {
            // The second run finds the first one's work done.
            EXPECT_NE(result.out.find("tree/koi.txt: UTF-8, already UTF-8\n"),
                      std::string::npos) << result.out;
        }
        EXPECT_EQ(all_names(scratch / "tree"), planted_names());
        for (const Planted& file : planted_files()) {
            SCOPED_TRACE(file.name);
            const std::string now = read_file(scratch / ("tree/" + file.name));
            if (file.name == "locked/secret.txt") continue;  // unreadable
            if (file.name == "readonly/inside.txt") {
                EXPECT_EQ(now, file.content);
                continue;
            }
            EXPECT_EQ(now, file.converted.value_or(file.content));
        }
        // The two names of one file are still one file, converted.
        struct stat first {}, second {};
        ASSERT_EQ(stat((scratch / "tree/sub/first.txt").c_str(), &first), 0);
        ASSERT_EQ(stat((scratch / "tree/sub/second.txt").c_str(), &second), 0);
        EXPECT_EQ(first.st_ino, second.st_ino);
        // A file that needed nothing was not rewritten.
        struct stat after {};
        ASSERT_EQ(stat((scratch / "tree/utf8.txt").c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
    }
    if (as_root()) {
        chmod((scratch / "tree/locked/secret.txt").c_str(), 0600);
        EXPECT_EQ(read_file(scratch / "tree/locked/secret.txt"),
                  encoded("KOI8-R", text));
    }
}

TEST(Tree, IntoAnotherFolder) {
    if (driving_windows_build()) GTEST_SKIP() << "POSIX tree: FIFO, links, modes";
    ScratchDirectory scratch;
    plant_tree(scratch);
    const ToolResult result =
        run_tree(scratch, {"-Gu", "tree", "-o", "out", "--jobs", "2"});
    EXPECT_EQ(result.status, 2) << result.err;
    std::string expected = in_place_list;
    auto replace = [&](const std::string& from, const std::string& to) {
        const std::size_t at = expected.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        expected.replace(at, from.size(), to);
    };
    // Reading is all the read-only folder needs now; what needs nothing is
    // copied.
    replace("tree/readonly/inside.txt: KOI, failed: Unable to open file "
            "\"tree/readonly/inside.txt\". Permission denied.\n",
            "tree/readonly/inside.txt: KOI, converted from KOI\n");
    replace("ASCII, nothing to convert\n", "ASCII, nothing to convert, copied\n");
    replace("already UTF-8\n", "already UTF-8, copied\n");
    replace("Converted: 8 files, 1005 bytes (DOS 2, ISO 1, KOI 2, MAC 1, WIN 2)",
            "Converted: 9 files, 1130 bytes (DOS 2, ISO 1, KOI 3, MAC 1, WIN 2)");
    replace("Failed: 2", "Failed: 1");
    EXPECT_EQ(without_time(result.out), expected);
    // The input tree is as it was.
    EXPECT_EQ(all_names(scratch / "tree"), planted_names());
    for (const Planted& file : planted_files()) {
        if (file.name == "locked/secret.txt") continue;
        EXPECT_EQ(read_file(scratch / ("tree/" + file.name)), file.content)
            << file.name;
    }
    // The output tree: what was converted or copied, nothing else.
    const std::vector<std::string> expected_out = {
        "ascii.txt", "dos.txt", "iso.txt", "koi.txt", "locked", "mac.txt",
        newline_name, "readonly", "readonly/inside.txt", "sub",
        "sub/first.txt", "sub/second.txt", "utf8.txt", "win.txt", koi_name};
    std::vector<std::string> sorted_out = expected_out;
    std::sort(sorted_out.begin(), sorted_out.end());
    EXPECT_EQ(all_names(scratch / "out"), sorted_out);
    for (const Planted& file : planted_files()) {
        const std::string path = scratch / ("out/" + file.name);
        if (!fs::exists(path)) continue;
        EXPECT_EQ(read_file(path), file.converted.value_or(file.content))
            << file.name;
    }
    struct stat first {}, second {};
    ASSERT_EQ(stat((scratch / "out/sub/first.txt").c_str(), &first), 0);
    ASSERT_EQ(stat((scratch / "out/sub/second.txt").c_str(), &second), 0);
    EXPECT_EQ(first.st_ino, second.st_ino);
}

TEST(Tree, ToldOnlyChangesNothing) {
    if (driving_windows_build()) GTEST_SKIP() << "POSIX tree: FIFO, links, modes";
    ScratchDirectory scratch;
    plant_tree(scratch);
    const ToolResult result = run_tree(scratch, {"-Gu", "-n", "tree"});
    std::string expected = in_place_list;
    auto replace_all = [&](const std::string& from, const std::string& to) {
        for (std::size_t at = expected.find(from); at != std::string::npos;
             at = expected.find(from, at + to.size()))
            expected.replace(at, from.size(), to);
    };
    replace_all(", converted from", ", would be converted from");
    replace_all("converted once", "would be converted once");
    // Only finding out: the read-only folder is no obstacle.
    replace_all("tree/readonly/inside.txt: KOI, failed: Unable to open file "
                "\"tree/readonly/inside.txt\". Permission denied.\n",
                "tree/readonly/inside.txt: KOI, would be converted from KOI\n");
    // The summary too tells what would be done, not what was.
    replace_all("Converted: 8 files, 1005 bytes (DOS 2, ISO 1, KOI 2,",
                "Would be converted: 9 files, 1130 bytes (DOS 2, ISO 1, KOI 3,");
    replace_all("Failed: 2", "Failed: 1");
    EXPECT_EQ(without_time(result.out), expected);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(all_names(scratch / "tree"), planted_names());
    for (const Planted& file : planted_files()) {
        if (file.name == "locked/secret.txt") continue;
        EXPECT_EQ(read_file(scratch / ("tree/" + file.name)), file.content)
            << file.name;
    }
    struct stat first {}, second {};
    ASSERT_EQ(stat((scratch / "tree/sub/first.txt").c_str(), &first), 0);
    ASSERT_EQ(stat((scratch / "tree/sub/second.txt").c_str(), &second), 0);
    EXPECT_EQ(first.st_ino, second.st_ino);
}

// The form for scripts: one line per file whatever its name holds, names
// byte for byte behind \xHH.  Told only, a file that would be converted
// has an outcome a script can tell from one that was.
TEST(Tree, ScriptRecords) {
    if (driving_windows_build()) GTEST_SKIP() << "POSIX names";
    struct Case {
        std::vector<std::string> flags;
        std::string koi_record;
        std::string koi_content;  // of the KOI file after the run
        std::string converted_keys;  // of the summary, as the outcome is named
    };
    const Case cases[] = {
        {{}, "converted\tKOI\ttree/new\\x0Aline.txt\tconverted from KOI\n",
         text, "converted=1\tunchanged=2\tunknown=0\tnot-sure=0\tlinked=0\tskipped=0\t"
               "failed=0\tbytes-converted=126\n"},
        {{"-n"},
         "would-convert\tKOI\ttree/new\\x0Aline.txt\t"
         "would be converted from KOI\n",
         encoded("KOI8-R", text),
         "would-convert=1\tunchanged=2\tunknown=0\tnot-sure=0\tlinked=0\t"
         "skipped=0\tfailed=0\tbytes-would-convert=126\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags.empty() ? "in place" : "told only");
        ScratchDirectory scratch;
        fs::create_directories(scratch / "tree");
        write_file(scratch / ("tree/" + newline_name), encoded("KOI8-R", text));
        write_file(scratch / ("tree/" + koi_name), text);
        write_file(scratch / "tree/back\\slash tab\t.txt", "plain\n");
        std::vector<std::string> arguments = {"-Gu", "--script"};
        arguments.insert(arguments.end(), c.flags.begin(), c.flags.end());
        arguments.push_back("tree");
        const ToolResult result =
            run_tool({.arguments = arguments, .directory = scratch.path()});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out,
                  "unchanged\tASCII\ttree/back\\x5Cslash tab\\x09.txt\t"
                  "ASCII, nothing to convert\n" +
                      c.koi_record +
                      "unchanged\tUTF-8\ttree/\\xF0\\xD2\\xC9\\xD7\\xC5\\xD4.txt\t"
                      "already UTF-8\n"
                      "summary\t" + c.converted_keys);
        EXPECT_EQ(read_file(scratch / ("tree/" + newline_name)), c.koi_content);
    }
}

// Status 3 when some files were left alone and none failed; 0 when all
// were converted or needed nothing; files given by name and folders mixed.
TEST(Tree, Statuses) {
    struct Case {
        std::vector<std::string> files;  // name, content, name, content...
        int status;
    };
    const Case cases[] = {
        {{"a.txt", encoded("KOI8-R", text), "b.txt", "plain\n"}, 0},
        {{"a.txt", encoded("KOI8-R", text), "b.bin", std::string("\0\0", 2)}, 3},
        {{"a.txt", "\xC0\xE1", "b.txt", text}, 3},
        // A temporary file of this tool's (another run's, or left by a
        // killed one) is not the user's and is passed over: were it
        // listed, its empty content would make the status 3.
        {{"a.txt", encoded("KOI8-R", text), ".tavrink-Ab12Cd", ""}, 0},
    };
    for (const Case& c : cases) {
        ScratchDirectory scratch;
        fs::create_directories(scratch / "d");
        for (std::size_t i = 0; i < c.files.size(); i += 2)
            write_file(scratch / ("d/" + c.files[i]), c.files[i + 1]);
        const ToolResult result =
            run_tool({.arguments = {"-Gu", "d/a.txt", "d"},
                      .directory = scratch.path()});
        EXPECT_EQ(result.status, c.status) << result.out << result.err;
    }
}

TEST(Tree, CommandLine) {
    ScratchDirectory scratch;
    struct Case {
        std::vector<std::string> arguments;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {{"-Gu"}, 1, "No file or folder given."},
        {{"-Gu", "-j", "0", "."}, 1, "Invalid options set."},
        {{"-Gu", "-x", "."}, 1, "Invalid options set."},
        {{"-Gu", "-o"}, 1, "Invalid options set."},
        {{"-Gu", ""}, 2, "Missing file name."},
        // Into another folder: one input, which is not that folder, nor
        // that folder through a link; the input is left as it was.
        {{"-Gu", "-o", "out", "in", "in/a.txt"}, 1,
         "With -o give one file or folder: two could have the same name there."},
        {{"-Gu", "-o", "in", "in"}, 2, "The folder \"in\" is the input itself"},
        {{"-Gu", "-o", "alias/", "in"}, 2,
         "The folder \"alias\" is the input itself"},
    };
    fs::create_directories(scratch / "in");
    write_file(scratch / "in/a.txt", encoded("KOI8-R", text));
    fs::create_directory_symlink("in", scratch / "alias");
    for (const Case& c : cases) {
        const ToolResult result =
            run_tool({.arguments = c.arguments, .directory = scratch.path()});
        EXPECT_EQ(result.status, c.status);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(read_file(scratch / "in/a.txt"), encoded("KOI8-R", text));
        EXPECT_FALSE(fs::exists(scratch / "out"));
    }
    // A file that standard error or output goes into is left alone: its
    // converted text would take in the messages or the list.  The reason
    // is on the list, which goes to standard output.
    for (const bool error : {true, false}) {
        SCOPED_TRACE(error ? "standard error" : "standard output");
        const int appended =
            open((scratch / "in/a.txt").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(appended, 0);
        const ToolResult own =
            run_tool({.arguments = {"-Gu", "in"},
                      .directory = scratch.path(),
                      .inherited = {{error ? 2 : 1, appended}}});
        close(appended);
        EXPECT_EQ(own.status, 2) << own.out << own.err;
        const std::string now = read_file(scratch / "in/a.txt");
        EXPECT_EQ(now.substr(0, encoded("KOI8-R", text).size()),
                  encoded("KOI8-R", text));
        EXPECT_NE((error ? own.out : now)
                      .find("is also the output; nothing was converted."),
                  std::string::npos)
            << now;
    }
    write_file(scratch / "in/a.txt", encoded("KOI8-R", text));
    // The list is the result: one that cannot be written fails the run.
    const ToolResult full = run_tool({.arguments = {"-Gu", "-n", "in"},
                                      .directory = scratch.path(),
                                      .standard_output = "/dev/full"});
    EXPECT_EQ(full.status, 2) << full.err;
    EXPECT_NE(full.err.find("Unable to write standard output: No space left "
                            "on device."),
              std::string::npos)
        << full.err;
    // "--" ends the flags: a file named -n is a file.
    write_file(scratch / "-n", encoded("KOI8-R", text));
    const ToolResult named =
        run_tool({.arguments = {"-Gu", "--", "-n"}, .directory = scratch.path()});
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(read_file(scratch / "-n"), text);
}

// SIGINT to the whole run while the third of five files is being
// converted (the preload library sends it to the worker and its parent as
// the file's converted text is written): the files before it are new, it
// and those after it old, no temporary file is left, the summary says
// where the run stopped, and the run ends by that signal.
TEST(Tree, StoppedBySignal) {
    if (driving_windows_build()) GTEST_SKIP() << "POSIX signals";
    const std::vector<std::string> names = {"a.txt", "b.txt", "c.txt", "d.txt",
                                            "e.txt"};
    for (const unsigned workers : {1u, 2u}) {
        SCOPED_TRACE(workers);
        ScratchDirectory scratch;
        fs::create_directories(scratch / "tree");
        const std::string koi = encoded("KOI8-R", text);
        for (const std::string& name : names)
            write_file(scratch / ("tree/" + name), koi);
        const ToolResult result = run_tool(
            {.arguments = {"-Gu", "-j", std::to_string(workers), "tree"},
             .directory = scratch.path(),
             .environment = {std::string("LD_PRELOAD=") + TREE_STOP_LIBRARY,
                             "TAVRINK_STOP_AT=c.txt"}});
        EXPECT_EQ(result.signal, SIGINT) << result.out << result.err;
        EXPECT_EQ(directory_entries(scratch / "tree"), names);
        // Where the summary says the run stopped.  The signal is sent as
        // c.txt's text is written, but it arrives when the process takes
        // it: c.txt may be finished by then (it is renamed with signals
        // held off), and the run then stops at the next file.  The files
        // of a folder are put in place together, so a.txt and b.txt may be
        // converted but still under their temporary names: those are
        // removed, and the run stops at the first of them.
        const std::string marker = "Stopped by SIGINT at \"tree/";
        const std::size_t at = result.out.find(marker);
        ASSERT_NE(at, std::string::npos) << result.out;
        const std::string stopped =
            result.out.substr(at + marker.size(),
                              result.out.find('"', at + marker.size()) -
                                  at - marker.size());
        for (const std::string& name : names) {
            const std::string now = read_file(scratch / ("tree/" + name));
            EXPECT_TRUE(now == koi || now == text) << name;
            // One worker takes the files in order: those before the stop
            // are new, those after it old.
            if (workers == 1 && name != stopped) {
                EXPECT_EQ(now, name < stopped ? text : koi) << name;
            }
        }
        // With two workers the file before it may still be in progress, so
        // the stop may be named at any file.
        if (workers == 1) {
            EXPECT_LE(stopped, "d.txt") << result.out;
        }
    }
}

// The files a worker converts in place are put in place together, a
// folder at a time: each one's data forced to the disk before its rename,
// the folder synced after.  A file whose data or rename fails then fails
// alone, as it would have at once, and the others are converted.
TEST(Tree, FilesPutInPlaceTogetherFailAlone) {
    if (driving_windows_build()) GTEST_SKIP() << "POSIX fault library";
    const std::string koi = encoded("KOI8-R", text);
    const std::vector<std::string> names = {"a.txt", "b.txt", "c.txt",
                                            "d.txt", "sub/e.txt"};
    struct Case {
        const char* fault;
        const char* failed;  // the list's line for b.txt, or none
        int status;
    };
    const Case cases[] = {
        {"fdatasync:2:EIO:once",
         "tree/b.txt: KOI, failed: Unable to write file \"tree/b.txt\": "
         "Input/output error.\n",
         2},
        {"rename:2:EACCES:once",
         "tree/b.txt: KOI, failed: Unable to open file \"tree/b.txt\". "
         "Permission denied. The converted text is kept in \"",
         2},
        // Syncing the folder failing: the texts are in place by then.
        {"fsync:1:EIO:onward", nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        ScratchDirectory scratch;
        fs::create_directories(scratch / "tree/sub");
        for (const std::string& name : names)
            write_file(scratch / ("tree/" + name), koi);
        const std::string log = scratch / "calls.log";
        const ToolResult result = run_tool(
            {.arguments = {"-Gu", "-j", "1", "tree"},
             .directory = scratch.path(),
             .environment = {std::string("LD_PRELOAD=") + FAULT_LIBRARY,
                             std::string("TAVRINK_FAULT=") + c.fault,
                             "TAVRINK_FAULT_LOG=" + log}});
        EXPECT_EQ(result.status, c.status) << result.out << result.err;
        for (const std::string& name : names) {
            const bool failed = c.failed != nullptr && name == "b.txt";
            EXPECT_EQ(read_file(scratch / ("tree/" + name)), failed ? koi : text)
                << name;
            if (!failed)
                EXPECT_NE(result.out.find("tree/" + name + ": KOI, converted from KOI\n"),
                          std::string::npos) << result.out;
        }
        if (c.failed != nullptr)
            EXPECT_NE(result.out.find(c.failed), std::string::npos) << result.out;
        // Nothing beside the files, but the text a failed rename keeps.
        std::vector<std::string> entries = directory_entries(scratch / "tree");
        if (std::string(c.fault).starts_with("rename")) {
            ASSERT_EQ(entries.size(), 6u);
            const std::string kept = entries.front();
            EXPECT_NE(result.out.find(kept), std::string::npos) << kept;
            EXPECT_EQ(read_file(scratch / ("tree/" + kept)), text);
            entries.erase(entries.begin());
        }
        EXPECT_EQ(entries, (std::vector<std::string>{"a.txt", "b.txt", "c.txt",
                                                     "d.txt", "sub"}));
        EXPECT_EQ(directory_entries(scratch / "tree/sub"),
                  std::vector<std::string>{"e.txt"});
        // Each rename comes after the data of its file is forced to the
        // disk, and a folder sync after the last rename of each folder.
        std::istringstream calls(read_file(log));
        std::string call;
        int synced = 0, renamed = 0;
        bool folder_synced = true;
        while (std::getline(calls, call)) {
            if (call == "fdatasync") ++synced;
            if (call == "rename") {
                ++renamed;
                EXPECT_LE(renamed, synced);
                folder_synced = false;
            }
            if (call == "fsync") folder_synced = true;
        }
        EXPECT_EQ(synced, 5);
        EXPECT_TRUE(folder_synced);
    }
}

// A worker that cannot be started (the system's limit of processes
// reached): the run stops before any file is touched, with the reason,
// and a worker already started is ended rather than left behind.
TEST(Tree, WorkerThatCannotStartStopsTheRunWithItsReason) {
    if (driving_windows_build()) GTEST_SKIP() << "POSIX fault library";
    const std::string koi = encoded("KOI8-R", text);
    struct Case {
        const char* workers;
        const char* fault;  // the first or the second worker's start
        const char* reason;
    };
    const Case cases[] = {
        {"1", "fork:1:EAGAIN:once", "Resource temporarily unavailable"},
        {"2", "fork:2:ENOMEM:once", "Cannot allocate memory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        ScratchDirectory scratch;
        fs::create_directories(scratch / "tree");
        write_file(scratch / "tree/a.txt", koi);
        write_file(scratch / "tree/b.txt", koi);
        const ToolResult result = run_tool(
            {.arguments = {"-Gu", "-j", c.workers, "tree"},
             .directory = scratch.path(),
             .environment = {std::string("LD_PRELOAD=") + FAULT_LIBRARY,
                             std::string("TAVRINK_FAULT=") + c.fault}});
        EXPECT_EQ(result.status, 2) << result.out << result.err;
        EXPECT_NE(result.err.find(std::string("\a\tUnable to start a worker "
                                              "process: ") +
                                  c.reason + "; the run stopped.\n"),
                  std::string::npos)
            << result.err;
        EXPECT_EQ(read_file(scratch / "tree/a.txt"), koi);
        EXPECT_EQ(read_file(scratch / "tree/b.txt"), koi);
        EXPECT_EQ(directory_entries(scratch / "tree"),
                  (std::vector<std::string>{"a.txt", "b.txt"}));
    }
}

// A read of a worker's results that fails (EIO), in the walk and, since the
// fault library counts in each process, in the worker too: the run stops
// with a message and status 2, every file old or new, no temporary file
// left, rather than wait for ever for a worker that waits for its next job.
TEST(Tree, FailedReadOfAWorkersResultsStopsTheRun) {
    if (driving_windows_build()) GTEST_SKIP() << "POSIX fault library";
    const std::string koi = encoded("KOI8-R", text);
    for (const char* fault : {"read:3:EIO:once", "read:4:EIO:once", "read:5:EIO:once"}) {
        SCOPED_TRACE(fault);
        ScratchDirectory scratch;
        fs::create_directories(scratch / "tree");
        std::vector<std::string> names;
        for (int i = 10; i < 23; ++i) {
            names.push_back("f" + std::to_string(i));
            write_file(scratch / ("tree/" + names.back()), koi);
        }
        const ToolResult result = run_tool(
            {.arguments = {"-Gu", "-j", "1", "tree"},
             .directory = scratch.path(),
             .environment = {std::string("LD_PRELOAD=") + FAULT_LIBRARY,
                             std::string("TAVRINK_FAULT=") + fault}});
        EXPECT_EQ(result.status, 2) << result.out << result.err;
        EXPECT_NE(result.err.find("the run stopped."), std::string::npos) << result.err;
        for (const std::string& name : names) {
            const std::string now = read_file(scratch / ("tree/" + name));
            EXPECT_TRUE(now == koi || now == text) << name;
        }
        EXPECT_EQ(directory_entries(scratch / "tree"), names);
    }
}

// A signal that comes while a worker puts its converted files in place
// (held at the fourth file's flush to the disk, or at the second file's
// rename, when the first is renamed): every file that holds its new
// content is listed as converted, the run is said to stop at a file that
// still holds its old content, and a converted file whose other name was
// not reached is named in the summary.  The first file is large, so that
// the others are waiting for the worker by the time it is done, as in any
// run over a folder of several files (its text in UTF-8 is more than may
// wait to be put in place: it is put in place at once, alone).  In the
// third case the first file may wait, and the last is larger still: it
// must not be put in place before the files waiting (held at the second
// flush, it would be, and the news of it lost).
TEST(Tree, StopWhileFilesArePutInPlaceListsWhatWasConverted) {
    if (driving_windows_build()) GTEST_SKIP() << "POSIX fault library";
    signal(SIGPIPE, SIG_IGN);
    struct Case {
        const char* operation;
        int nth;
        int first_lines, last_lines;  // of the text, 1 for a small file
        bool to_walk = true;          // the signal sent to the walk too
    };
    // In the last case the worker alone gets the signal, held at its
    // folder's sync after the last rename: the run has done every file,
    // and still stops by the signal.
    for (const Case& c : {Case{"fdatasync", 4, 20000, 1}, Case{"rename", 2, 20000, 1},
                          Case{"fdatasync", 2, 10000, 30000},
                          Case{"fsync", 1, 1, 1, false},
                          Case{"fsync", 1, 20000, 1, false}}) {
    SCOPED_TRACE(std::string(c.operation) + " " + std::to_string(c.first_lines) +
                 " " + std::to_string(c.last_lines));
    ScratchDirectory scratch;
    fs::create_directories(scratch / "tree/z");
    const std::string koi = encoded("KOI8-R", text);
    const std::vector<std::string> names = {"a.txt", "b.txt", "c.txt", "d.txt",
                                            "e.txt"};
    // Each file's old and new text.
    std::map<std::string, std::pair<std::string, std::string>> texts;
    for (const std::string& name : names) {
        const int lines = name == "a.txt"   ? c.first_lines
                          : name == "e.txt" ? c.last_lines
                                            : 1;
        auto& [old_text, new_text] = texts[name];
        for (int i = 0; i < lines; ++i) {
            old_text += koi;
            new_text += text;
        }
        write_file(scratch / ("tree/" + name), old_text);
    }
    ASSERT_EQ(link((scratch / "tree/c.txt").c_str(),
                   (scratch / "tree/z/c.txt").c_str()), 0);
    ToolHold hold(c.operation, c.nth);
    ToolRun run{.arguments = {"-Gu", "-j", "1", "tree"},
                .directory = scratch.path()};
    hold.add_to(run);
    const pid_t tool = start_tool(run);
    hold.started();
    const bool held = hold.reached();
    // To the worker that is held, as Ctrl-C would send it, so that it takes
    // it there, and to the walk.
    if (held) {
        std::istringstream workers(read_file(
            "/proc/" + std::to_string(tool) + "/task/" + std::to_string(tool) +
            "/children"));
        for (pid_t worker; workers >> worker;) kill(worker, SIGINT);
        if (c.to_walk) kill(tool, SIGINT);
    }
    hold.release();
    const ToolResult result = finish_tool(tool);
    ASSERT_TRUE(held) << result.out << result.err;
    EXPECT_EQ(result.signal, SIGINT) << result.out << result.err;
    // Where the run stopped, or that every file was done by then.
    const std::string marker = "Stopped by SIGINT at \"tree/";
    const std::size_t at = result.out.find(marker);
    const bool all_done =
        result.out.ends_with("Stopped by SIGINT after the last file: every "
                             "file was done.\n");
    ASSERT_TRUE(at != std::string::npos || all_done) << result.out;
    const std::string stopped =
        all_done ? ""
                 : result.out.substr(at + marker.size(),
                                     result.out.find('"', at + marker.size()) -
                                         at - marker.size());
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string now = read_file(scratch / ("tree/" + name));
        ASSERT_TRUE(now == texts[name].first || now == texts[name].second);
        const bool converted = now == texts[name].second;
        EXPECT_EQ(result.out.find("tree/" + name + ": KOI, converted from KOI\n") !=
                      std::string::npos,
                  converted)
            << result.out;
        // One worker takes the files in order: the stop is at the first
        // one not converted.
        if (name == stopped) EXPECT_FALSE(converted) << result.out;
    }
    // The other name of c.txt, made a link to its new text only once the
    // walk gets there: told when it was not.
    const std::string other_name = read_file(scratch / "tree/z/c.txt");
    if (read_file(scratch / "tree/c.txt") == text && other_name == koi) {
        EXPECT_NE(result.out.find("Converted \"tree/c.txt\", but 1 other name(s) "
                                  "of it, not met in this run, still hold the "
                                  "old content.\n"),
                  std::string::npos)
            << result.out;
    } else if (other_name == text) {
        EXPECT_NE(result.out.find("tree/z/c.txt: KOI, hard link to tree/c.txt, "
                                  "converted once\n"),
                  std::string::npos)
            << result.out;
    }
    EXPECT_EQ(directory_entries(scratch / "tree"),
              (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "d.txt",
                                        "e.txt", "z"}));
    EXPECT_EQ(directory_entries(scratch / "tree/z"),
              std::vector<std::string>{"c.txt"});
    }
}

// Another name of a file converted in place is made a link to the new text
// only while it still names the old content: one that another program
// wrote to (even with as many bytes, its modification time put back), or
// saved anew, after the first name was read keeps what that program made,
// and is listed as failed.  The worker is held at its
// folder's sync, after the first name is in place and before the walk
// meets the other one.
TEST(Tree, OtherNameChangedByAnotherProgramIsNotMadeALink) {
    if (driving_windows_build()) GTEST_SKIP() << "POSIX fault library";
    const std::string koi = encoded("KOI8-R", text);
    enum class Change { added_to, saved_anew, overwritten_time_set_back };
    for (const Change change :
         {Change::added_to, Change::saved_anew, Change::overwritten_time_set_back}) {
        SCOPED_TRACE(static_cast<int>(change));
        ScratchDirectory scratch;
        fs::create_directories(scratch / "tree/z");
        write_file(scratch / "tree/a.txt", koi);
        ASSERT_EQ(link((scratch / "tree/a.txt").c_str(), (scratch / "tree/z/a.txt").c_str()),
                  0);
        ToolHold hold("fsync", 1);
        ToolRun run{.arguments = {"-Gu", "-j", "1", "tree"}, .directory = scratch.path()};
        hold.add_to(run);
        const pid_t tool = start_tool(run);
        hold.started();
        const bool held = hold.reached();
        const std::string other = scratch / "tree/z/a.txt";
        std::string now = koi + "more\n";
        if (held && change == Change::saved_anew) {
            now = "saved anew\n";
            write_file(scratch / "saved", now);
            rename((scratch / "saved").c_str(), other.c_str());
        } else if (held && change == Change::added_to) {
            const int file = open(other.c_str(), O_WRONLY | O_APPEND);
            EXPECT_EQ(write(file, "more\n", 5), 5);
            close(file);
        } else if (held) {
            // As many bytes, and the modification time put back as it was,
            // as a copy that keeps times does.
            struct stat before {};
            ASSERT_EQ(stat(other.c_str(), &before), 0);
            now = std::string(koi.size(), 'x');
            const int file = open(other.c_str(), O_WRONLY);
            EXPECT_EQ(write(file, now.data(), now.size()),
                      static_cast<ssize_t>(now.size()));
            close(file);
            const timespec then[2] = {before.st_atim, before.st_mtim};
            ASSERT_EQ(utimensat(AT_FDCWD, other.c_str(), then, 0), 0);
        }
        hold.release();
        const ToolResult result = finish_tool(tool);
        ASSERT_TRUE(held) << result.out << result.err;
        EXPECT_EQ(read_file(scratch / "tree/a.txt"), text);
        EXPECT_EQ(read_file(other), now);
        EXPECT_NE(result.out.find("tree/a.txt: KOI, converted from KOI\n"), std::string::npos)
            << result.out;
        EXPECT_NE(result.out.find("tree/z/a.txt: KOI, hard link to tree/a.txt not made "
                                  "again: it changed while it was read\n"),
                  std::string::npos)
            << result.out;
        EXPECT_EQ(result.status, 2) << result.out;
        EXPECT_EQ(directory_entries(scratch / "tree/z"), std::vector<std::string>{"a.txt"});
    }
}

// A file with three names, converted in place, small (its rename waits
// beside others) or large (renamed at once): each later name is made a
// link to the converted file, though each relink moves the old file's
// change time, which the check before the next one looks at.
TEST(Tree, EveryLaterNameIsMadeALinkToTheConvertedFile) {
    if (driving_windows_build()) GTEST_SKIP() << "POSIX hard links";
    for (const int lines : {1, 40000}) {
        SCOPED_TRACE(lines);
        ScratchDirectory scratch;
        std::string koi, utf8;
        for (int i = 0; i < lines; ++i) {
            koi += encoded("KOI8-R", text);
            utf8 += text;
        }
        const std::vector<std::string> names = {"tree/a.txt", "tree/x/a.txt", "tree/y/a.txt"};
        fs::create_directories(scratch / "tree/x");
        fs::create_directories(scratch / "tree/y");
        write_file(scratch / names[0], koi);
        for (std::size_t i = 1; i < names.size(); ++i)
            ASSERT_EQ(link((scratch / names[0]).c_str(), (scratch / names[i]).c_str()), 0);
        const ToolResult result =
            run_tool({.arguments = {"-Gu", "-j", "1", "tree"}, .directory = scratch.path()});
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        struct stat first {};
        ASSERT_EQ(stat((scratch / names[0]).c_str(), &first), 0);
        EXPECT_EQ(first.st_nlink, 3u);
        for (const std::string& name : names) {
            struct stat status {};
            ASSERT_EQ(stat((scratch / name).c_str(), &status), 0);
            EXPECT_EQ(status.st_ino, first.st_ino) << name;
            EXPECT_EQ(read_file(scratch / name), utf8) << name;
        }
    }
}

// A worker stopped by a signal sent to it alone, after it put a folder's
// files in place and told the walk so, while the walk still has files to
// hand it: what the worker told is not lost with it.  The worker is held at
// its folder's sync after the renames, where signals wait until it has
// told of every file; the walk, with more files to give, learns of its end
// while the news of those files is still on its way.
TEST(Tree, WorkerStoppedAloneWithFilesLeftToGiveListsWhatItConverted) {
    if (driving_windows_build()) GTEST_SKIP() << "POSIX fault library";
    signal(SIGPIPE, SIG_IGN);
    // Whether the walk reads the news before it learns of the end is not
    // up to the test: a few rounds give the loss every chance to show.  A
    // run that keeps what it was told passes every round.
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ScratchDirectory scratch;
        fs::create_directories(scratch / "tree");
        const std::string koi = encoded("KOI8-R", text);
        std::vector<std::string> names;
        for (int i = 100; i < 400; ++i) {
            names.push_back("f" + std::to_string(i) + ".txt");
            write_file(scratch / ("tree/" + names.back()), koi);
        }
        ToolHold hold("fsync", 1);
        ToolRun run{.arguments = {"-Gu", "-j", "1", "tree"}, .directory = scratch.path()};
        hold.add_to(run);
        const pid_t tool = start_tool(run);
        hold.started();
        const bool held = hold.reached();
        if (held) {
            std::istringstream workers(read_file("/proc/" + std::to_string(tool) + "/task/" +
                                                 std::to_string(tool) + "/children"));
            for (pid_t worker; workers >> worker;) kill(worker, SIGINT);
        }
        hold.release();
        const ToolResult result = finish_tool(tool);
        ASSERT_TRUE(held) << result.out << result.err;
        EXPECT_EQ(result.signal, SIGINT) << result.out << result.err;
        int converted = 0;
        for (const std::string& name : names) {
            SCOPED_TRACE(name);
            const std::string now = read_file(scratch / ("tree/" + name));
            ASSERT_TRUE(now == koi || now == text);
            converted += now == text;
            EXPECT_EQ(result.out.find("tree/" + name + ": KOI, converted from KOI\n") !=
                          std::string::npos,
                      now == text)
                << result.out;
        }
        EXPECT_GT(converted, 0);
        EXPECT_EQ(directory_entries(scratch / "tree"), names);
    }
}

// A worker killed by SIGKILL (the out-of-memory killer picks one) stops the
// run, but the other workers are not killed the same way: ended by a
// signal they can take, they remove their temporary files.  Only the
// killed worker's is left.  Two workers, a file each, both held as they
// force their converted text to the disk, beside the file it replaces.
TEST(Tree, WorkerKilledOutrightLeavesTheOthersToCleanUp) {
    if (driving_windows_build()) GTEST_SKIP() << "POSIX fault library";
    signal(SIGPIPE, SIG_IGN);
    ScratchDirectory scratch;
    fs::create_directories(scratch / "tree");
    const std::string koi = encoded("KOI8-R", text);
    for (const char* name : {"a.txt", "b.txt"})
        write_file(scratch / ("tree/" + std::string(name)), koi);
    ToolHold hold("fdatasync", 1);
    ToolRun run{.arguments = {"-Gu", "-j", "2", "tree"}, .directory = scratch.path()};
    hold.add_to(run);
    const pid_t tool = start_tool(run);
    hold.started();
    // Each worker has its own count of calls: both are held.
    const bool held = hold.reached() && hold.reached();
    if (held) {
        std::istringstream workers(read_file("/proc/" + std::to_string(tool) + "/task/" +
                                             std::to_string(tool) + "/children"));
        pid_t worker = 0;
        workers >> worker;
        if (worker > 0) kill(worker, SIGKILL);
    }
    const ToolResult result = finish_tool(tool);
    hold.release();
    ASSERT_TRUE(held) << result.out << result.err;
    EXPECT_EQ(result.signal, SIGKILL) << result.out << result.err;
    EXPECT_EQ(read_file(scratch / "tree/a.txt"), koi);
    EXPECT_EQ(read_file(scratch / "tree/b.txt"), koi);
    std::vector<std::string> left = directory_entries(scratch / "tree");
    EXPECT_EQ(left.size(), 3u);
    std::erase_if(left, [](const std::string& name) {
        return name.starts_with(".tavrink-");
    });
    EXPECT_EQ(left, (std::vector<std::string>{"a.txt", "b.txt"}));
}

// Descriptors the tool inherits count against its limit as much as those
// it opens: with few left, a folder run still converts every file (holding
// fewer of them back) rather than fail some for want of a descriptor.
TEST(Tree, InheritedDescriptorsLeaveTooFewToHoldFilesBack) {
    if (driving_windows_build()) GTEST_SKIP() << "POSIX descriptor limit";
    ScratchDirectory scratch;
    fs::create_directories(scratch / "tree");
    const std::string koi = encoded("KOI8-R", text);
    std::vector<std::string> names;
    for (char letter = 'a'; letter <= 't'; ++letter)
        names.push_back(std::string(1, letter) + ".txt");
    for (const std::string& name : names)
        write_file(scratch / ("tree/" + name), koi);
    const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(null, 0);
    ToolRun run{.arguments = {"-Gu", "-j", "1", "tree"},
                .directory = scratch.path()};
    // 64 descriptors at most, 3 to 54 taken when the tool starts.
    for (int number = 3; number <= 54; ++number)
        run.inherited.push_back({number, null});
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    if (saved.rlim_max < 64) GTEST_SKIP() << "a hard limit below 64 descriptors";
    const rlimit few{64, saved.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &few), 0);
    const pid_t tool = start_tool(run);
    setrlimit(RLIMIT_NOFILE, &saved);
    close(null);
    const ToolResult result = finish_tool(tool);
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    for (const std::string& name : names) {
        EXPECT_EQ(read_file(scratch / ("tree/" + name)), text) << name;
        EXPECT_NE(result.out.find("tree/" + name + ": KOI, converted from KOI\n"),
                  std::string::npos)
            << result.out;
    }
    EXPECT_EQ(directory_entries(scratch / "tree"), names);
}

// On a disk nearly full, files are not held back to be put in place
// together (each waits beside the file it replaces and takes its room):
// each is put in place at once, as room for one more file is enough.  A
// small memory file system stands in for the disk.
TEST(Tree, NearlyFullDiskConvertsEveryFile) {
    if (driving_windows_build()) GTEST_SKIP() << "Linux memory file system";
    ScratchDirectory scratch;
    const std::string small = scratch / "small";
    const MemoryFileSystem disk(small, "512k");
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
    std::string win_text, koi_text;
    for (int i = 0; i < 80; ++i) {
        win_text += encoded("CP1251", text);
        koi_text += encoded("KOI8-R", text);
    }
    std::vector<std::string> names;
    for (char letter = 'a'; letter <= 't'; ++letter)
        names.push_back(std::string(1, letter) + ".txt");
    for (const std::string& name : names) write_file(small + "/" + name, win_text);
    // 128 pages of 4 KiB: 60 for the files (3 each), 60 for this, and room
    // for two more such files.
    write_file(small + "/filler", std::string(60 * 4096, 'x'));
    const ToolResult result = run_tool(
        {.arguments = {"-Gk", "-j", "1", "small"}, .directory = scratch.path()});
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    for (const std::string& name : names)
        EXPECT_EQ(read_file(small + "/" + name), koi_text) << name;
}

// Into another folder, nothing planted there is written through: a link
// in a file's place or in a folder's place is refused and listed, and
// what it points to is left as it was.
TEST(Tree, LinksInTheOutputFolderAreNotFollowed) {
    if (driving_windows_build()) GTEST_SKIP() << "POSIX symbolic links";
    ScratchDirectory scratch;
    fs::create_directories(scratch / "tree/sub");
    fs::create_directories(scratch / "out");
    fs::create_directories(scratch / "elsewhere");
    const std::string koi = encoded("KOI8-R", text);
    for (const char* name : {"tree/a.txt", "tree/b.txt", "tree/sub/s.txt"})
        write_file(scratch / name, koi);
    write_file(scratch / "elsewhere/victim", "keep\n");
    fs::create_symlink("../elsewhere/victim", scratch / "out/a.txt");
    fs::create_directory_symlink("../elsewhere", scratch / "out/sub");
    const ToolResult result =
        run_tool({.arguments = {"-Gu", "-o", "out", "tree"},
                  .directory = scratch.path()});
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_EQ(without_time(result.out),
              "tree/a.txt: -, failed: The output \"out/a.txt\" is a symbolic "
              "link, which is not followed; nothing was written.\n"
              "tree/b.txt: KOI, converted from KOI\n"
              "tree/sub: -, failed: output folder out/sub not made: a "
              "symbolic link is there, not followed\n"
              "Converted: 1 files, 126 bytes (KOI 1)\n"
              "Nothing to convert: 0 files, 0 bytes\n"
              "Unknown, left alone: 0 files, 0 bytes\n"
              "Not sure, left alone: 0 files, 0 bytes\n"
              "Hard links to a file above: 0\n"
              "Skipped (links, FIFOs, devices, sockets): 0\n"
              "Failed: 2\n");
    EXPECT_EQ(directory_entries(scratch / "elsewhere"),
              std::vector<std::string>{"victim"});
    EXPECT_EQ(read_file(scratch / "elsewhere/victim"), "keep\n");
    EXPECT_TRUE(fs::is_symlink(scratch / "out/a.txt"));
    EXPECT_EQ(read_file(scratch / "out/b.txt"), text);
}

// A file named inside the folder given to -o would have its output at its
// own place: the input is left alone, in place or through another name.
TEST(Tree, InputInsideTheOutputFolderIsLeftAlone) {
    ScratchDirectory scratch;
    fs::create_directories(scratch / "out/sub");
    const std::string koi = encoded("KOI8-R", text);
    write_file(scratch / "out/sub/a.txt", koi);
    const ToolResult result =
        run_tool({.arguments = {"-Gu", "-o", "out/sub", "out/sub/a.txt"},
                  .directory = scratch.path()});
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_EQ(without_time(result.out),
              "out/sub/a.txt: -, failed: Input file \"out/sub/a.txt\" is also "
              "the output; nothing was converted.\n"
              "Converted: 0 files, 0 bytes\n"
              "Nothing to convert: 0 files, 0 bytes\n"
              "Unknown, left alone: 0 files, 0 bytes\n"
              "Not sure, left alone: 0 files, 0 bytes\n"
              "Hard links to a file above: 0\n"
              "Skipped (links, FIFOs, devices, sockets): 0\n"
              "Failed: 1\n");
    EXPECT_EQ(read_file(scratch / "out/sub/a.txt"), koi);
    EXPECT_EQ(directory_entries(scratch / "out/sub"),
              std::vector<std::string>{"a.txt"});
}

// The input folder inside the folder given to -o: its content goes
// straight into that folder, so the copy of a folder inside the input that
// bears the input's own name would land in the input itself, over its
// files.  That folder is listed as failed and nothing is written there;
// the rest is converted.  Told only, the list says the same.
TEST(Tree, InputFolderInsideTheOutputFolderIsNotWrittenInto) {
    const std::string koi = encoded("KOI8-R", text);
    const std::string win = encoded("CP1251", other_text);
    for (const bool told_only : {false, true}) {
        SCOPED_TRACE(told_only ? "told only" : "converted");
        ScratchDirectory scratch;
        fs::create_directories(scratch / "out/in/in");
        write_file(scratch / "out/in/a.txt", koi);
        write_file(scratch / "out/in/in/a.txt", win);
        write_file(scratch / "out/in/in/b.txt", win);
        std::vector<std::string> arguments = {"-Gu", "-o", "out", "out/in"};
        if (told_only) arguments.insert(arguments.begin() + 1, "-n");
        const ToolResult result =
            run_tool({.arguments = arguments, .directory = scratch.path()});
        EXPECT_EQ(result.status, 2) << result.err;
        EXPECT_EQ(without_time(result.out),
                  std::string("out/in/a.txt: KOI, ") +
                      (told_only ? "would be converted" : "converted") +
                      " from KOI\n"
                      "out/in/in: -, failed: output folder out/in is the input "
                      "folder itself, not written into\n" +
                      (told_only ? "Would be converted" : "Converted") +
                      ": 1 files, 126 bytes (KOI 1)\n"
                      "Nothing to convert: 0 files, 0 bytes\n"
                      "Unknown, left alone: 0 files, 0 bytes\n"
                      "Not sure, left alone: 0 files, 0 bytes\n"
                      "Hard links to a file above: 0\n"
                      "Skipped (links, FIFOs, devices, sockets): 0\n"
                      "Failed: 1\n");
        // The input as it was, nothing added to it.
        EXPECT_EQ(read_file(scratch / "out/in/a.txt"), koi);
        EXPECT_EQ(read_file(scratch / "out/in/in/a.txt"), win);
        EXPECT_EQ(read_file(scratch / "out/in/in/b.txt"), win);
        EXPECT_EQ(directory_entries(scratch / "out/in"),
                  (std::vector<std::string>{"a.txt", "in"}));
        EXPECT_EQ(directory_entries(scratch / "out/in/in"),
                  (std::vector<std::string>{"a.txt", "b.txt"}));
        if (told_only) {
            EXPECT_EQ(directory_entries(scratch / "out"),
                      std::vector<std::string>{"in"});
        } else {
            EXPECT_EQ(read_file(scratch / "out/a.txt"), text);
        }
    }
}

// A folder of the tree that another program swaps for a symbolic link to a
// folder outside, after the walk met it as a folder and before it reads
// its names (held as the walk opens it to read), is not followed: no file
// outside the tree is converted, in place or into another folder, nor its
// text copied out.  The file met there is listed as failed.
TEST(Tree, FolderSwappedForALinkIsNotFollowed) {
    if (driving_windows_build()) GTEST_SKIP() << "POSIX fault library";
    const std::string koi = encoded("KOI8-R", text);
    const std::string win = encoded("CP1251", other_text);
    for (const bool into : {false, true}) {
        SCOPED_TRACE(into ? "into another folder" : "in place");
        ScratchDirectory scratch;
        fs::create_directories(scratch / "tree/sub");
        fs::create_directories(scratch / "elsewhere");
        write_file(scratch / "tree/sub/x.txt", koi);
        write_file(scratch / "elsewhere/x.txt", win);
        // The run opens /proc/self/fd (to count its descriptors), then the
        // walk the tree and tree/sub.
        ToolHold hold("opendir", 3);
        ToolRun run{.arguments = {"-Gu", "-j", "1", "tree"},
                    .directory = scratch.path()};
        if (into) run.arguments.insert(run.arguments.begin() + 1, {"-o", "out"});
        hold.add_to(run);
        const pid_t tool = start_tool(run);
        hold.started();
        const bool held = hold.reached();
        if (held) {
            fs::rename(scratch / "tree/sub", scratch / "moved");
            fs::create_directory_symlink("../elsewhere", scratch / "tree/sub");
        }
        hold.release();
        const ToolResult result = finish_tool(tool);
        ASSERT_TRUE(held) << result.out << result.err;
        EXPECT_EQ(result.status, 2) << result.out << result.err;
        EXPECT_TRUE(result.out.starts_with("tree/sub/x.txt: -, failed: "))
            << result.out;
        EXPECT_EQ(read_file(scratch / "elsewhere/x.txt"), win);
        EXPECT_EQ(directory_entries(scratch / "elsewhere"),
                  std::vector<std::string>{"x.txt"});
        EXPECT_EQ(read_file(scratch / "moved/x.txt"), koi);
        if (into) {
            EXPECT_FALSE(fs::exists(scratch / "out/sub/x.txt"));
        }
    }
}

// Into another folder: a folder the walk made there, swapped by another
// program for a link to a folder outside once the walk has made it (held
// as the worker looks up where the file's text goes), is not written
// through: what the link points to is left alone and the file is listed
// as failed.
TEST(Tree, OutputFolderSwappedForALinkIsNotWrittenThrough) {
    if (driving_windows_build()) GTEST_SKIP() << "POSIX fault library";
    ScratchDirectory scratch;
    fs::create_directories(scratch / "tree/sub");
    fs::create_directories(scratch / "elsewhere");
    write_file(scratch / "tree/sub/x.txt", encoded("KOI8-R", text));
    write_file(scratch / "elsewhere/x.txt", "keep\n");
    // Three calls of stat come before the worker starts, in the run's
    // checks of the output folder; the fourth is the worker's look at the
    // output of tree/sub/x.txt.
    ToolHold hold("stat", 4);
    ToolRun run{.arguments = {"-Gu", "-j", "1", "-o", "out", "tree"},
                .directory = scratch.path()};
    hold.add_to(run);
    const pid_t tool = start_tool(run);
    hold.started();
    const bool held = hold.reached();
    bool made = false;
    if (held) {
        made = fs::is_directory(fs::symlink_status(scratch / "out/sub"));
        fs::rename(scratch / "out/sub", scratch / "moved");
        fs::create_directory_symlink("../elsewhere", scratch / "out/sub");
    }
    hold.release();
    const ToolResult result = finish_tool(tool);
    ASSERT_TRUE(held) << result.out << result.err;
    ASSERT_TRUE(made) << "held before the walk made out/sub";
    EXPECT_EQ(result.status, 2) << result.out << result.err;
    // Found, then refused where its text was to go.
    EXPECT_TRUE(result.out.starts_with("tree/sub/x.txt: KOI, failed: Unable to write file "
                                       "\"out/sub/x.txt\""))
        << result.out;
    EXPECT_EQ(read_file(scratch / "elsewhere/x.txt"), "keep\n");
    EXPECT_EQ(directory_entries(scratch / "elsewhere"),
              std::vector<std::string>{"x.txt"});
}

// A folder named with slashes at its end, as a shell completes its name,
// gives its files' paths with one slash between folder and name.
TEST(Tree, FolderNamedWithASlashAtItsEnd) {
    ScratchDirectory scratch;
    fs::create_directories(scratch / "d/sub");
    write_file(scratch / "d/sub/a.txt", encoded("KOI8-R", text));
    for (const char* named : {"d/", "d//"}) {
        SCOPED_TRACE(named);
        const ToolResult result = run_tool(
            {.arguments = {"-Gu", "-n", "--script", named}, .directory = scratch.path()});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(result.out.starts_with(
            "would-convert\tKOI\td/sub/a.txt\twould be converted from KOI\n"))
            << result.out;
    }
}

// A file or folder named and also met inside another named folder is
// listed and converted once, whichever comes first.
TEST(Tree, NamedAndMetInsideListedOnce) {
    const std::vector<std::vector<std::string>> cases = {
        {"x", "x/x"},   {"x/x", "x"},   {"d", "d/x"}, {"d/x", "d"},
        {"d", "d"},     {"d/x/x", "d"}, {"d", "d/x/x"}, {"d/d", "./d/d", "d"},
    };
    const std::string koi = encoded("KOI8-R", text);
    for (const std::vector<std::string>& paths : cases) {
        SCOPED_TRACE(paths.front() + " " + paths.back());
        ScratchDirectory scratch;
        fs::create_directories(scratch / "d/x");
        write_file(scratch / "d/d", koi);
        write_file(scratch / "d/x/x", koi);
        std::vector<std::string> arguments = {"-Gu"};
        const bool in_d = paths.front()[0] == 'x';
        arguments.insert(arguments.end(), paths.begin(), paths.end());
        const ToolResult result = run_tool(
            {.arguments = arguments,
             .directory = in_d ? scratch / "d" : scratch.path()});
        EXPECT_EQ(result.status, 0) << result.err;
        const std::string out = without_time(result.out);
        const std::string files = in_d ? "Converted: 1 files, 126 bytes"
                                       : "Converted: 2 files, 252 bytes";
        EXPECT_NE(out.find(files), std::string::npos) << out;
        EXPECT_NE(out.find("Nothing to convert: 0 files"), std::string::npos)
            << out;
        EXPECT_NE(out.find("Hard links to a file above: 0"), std::string::npos)
            << out;
        EXPECT_EQ(read_file(scratch / "d/x/x"), text);
        if (!in_d) {
            EXPECT_EQ(read_file(scratch / "d/d"), text);
        }
    }
}

// --script: a hard link's first name and a failure's message keep the
// bytes of the names, each written once as \xHH, control bytes too.
TEST(Tree, ScriptRecordsOfLinksAndFailures) {
    if (driving_windows_build()) GTEST_SKIP() << "POSIX names and links";
    ScratchDirectory scratch;
    fs::create_directories(scratch / "tree");
    fs::create_directories(scratch / "out");
    const std::string bad = "bad\n\x01name";
    write_file(scratch / ("tree/" + newline_name), encoded("KOI8-R", text));
    ASSERT_EQ(link((scratch / ("tree/" + newline_name)).c_str(),
                   (scratch / "tree/z\nlink").c_str()), 0);
    write_file(scratch / ("tree/" + bad), encoded("KOI8-R", text));
    fs::create_symlink("nowhere", scratch / ("out/" + bad));
    const ToolResult result =
        run_tool({.arguments = {"-Gu", "--script", "-o", "out", "tree"},
                  .directory = scratch.path()});
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_EQ(result.out,
              "failed\t-\ttree/bad\\x0A\\x01name\tfailed: The output "
              "\"out/bad\\x0A\\x01name\" is a symbolic link, which is not "
              "followed; nothing was written.\n"
              "converted\tKOI\ttree/new\\x0Aline.txt\tconverted from KOI\n"
              "linked\tKOI\ttree/z\\x0Alink\thard link to "
              "tree/new\\x0Aline.txt, converted once\n"
              "summary\tconverted=1\tunchanged=0\tunknown=0\tnot-sure=0\t"
              "linked=1\tskipped=0\tfailed=1\tbytes-converted=126\n");
    // Shown readably, the same bytes are \xHH once.
    const ToolResult shown =
        run_tool({.arguments = {"-Gu", "-n", "tree"}, .directory = scratch.path()});
    EXPECT_NE(shown.out.find("tree/z\\x0Alink: KOI, hard link to "
                             "tree/new\\x0Aline.txt, would be converted once\n"),
              std::string::npos)
        << shown.out;
}

// In place, a converted file is a new file under its first name; its
// other names are made links to it as they are met.  Those not met (in a
// folder not walked, or not reached before a stop) still name the old
// content, and the summary says so.
TEST(Tree, OtherNamesNotMetAreTold) {
    if (driving_windows_build()) GTEST_SKIP() << "POSIX links and signals";
    const std::string koi = encoded("KOI8-R", text);
    const std::string told =
        "Converted \"tree/a/first\", but 1 other name(s) of it, not met in "
        "this run, still hold the old content.\n";
    struct Case {
        const char* name;
        std::vector<std::string> paths;
        bool stop;  // at tree/m/c.txt, between the two names
        bool split;
    };
    const Case cases[] = {
        {"both met", {"tree"}, false, false},
        {"one outside", {"tree/a", "tree/m"}, false, true},
        {"stopped between", {"tree"}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory scratch;
        for (const char* folder : {"tree/a", "tree/m", "tree/z"})
            fs::create_directories(scratch / folder);
        write_file(scratch / "tree/a/first", koi);
        write_file(scratch / "tree/m/c.txt", koi);
        ASSERT_EQ(link((scratch / "tree/a/first").c_str(),
                       (scratch / "tree/z/second").c_str()), 0);
        std::vector<std::string> arguments = {"-Gu", "-j", "1"};
        arguments.insert(arguments.end(), c.paths.begin(), c.paths.end());
        std::vector<std::string> environment;
        if (c.stop)
            environment = {std::string("LD_PRELOAD=") + TREE_STOP_LIBRARY,
                           "TAVRINK_STOP_AT=c.txt"};
        const ToolResult result = run_tool({.arguments = arguments,
                                            .directory = scratch.path(),
                                            .environment = environment});
        EXPECT_EQ(result.signal, c.stop ? SIGINT : 0) << result.err;
        EXPECT_EQ(result.out.find(told) != std::string::npos, c.split)
            << result.out;
        EXPECT_EQ(read_file(scratch / "tree/a/first"), text);
        EXPECT_EQ(read_file(scratch / "tree/z/second"), c.split ? koi : text);
        const ToolResult records =
            run_tool({.arguments = {"-Gu", "--script", "tree/a"},
                      .directory = scratch.path()});
        EXPECT_EQ(records.out.find("split\t"), std::string::npos);
    }
}

// The output folder is made with the folders above it; what cannot be
// made is named; names on standard error are shown as in the list;
// standard input is no input of a folder run.
TEST(Tree, OutputFolderAndNamesOnStandardError) {
    ScratchDirectory scratch;
    fs::create_directories(scratch / "in");
    const std::string koi = encoded("KOI8-R", text);
    write_file(scratch / "in/a.txt", koi);
    write_file(scratch / "plain", "not a folder\n");
    struct Case {
        std::vector<std::string> arguments;
        int status;
        const char* message;
    };
    std::vector<Case> cases = {
        {{"-Gu", "-o", "plain/out", "in"}, 2,
         "Unable to make the output folder \"plain/out\": Not a directory; "
         "nothing was converted."},
        {{"-Gu", "-"}, 1,
         "A folder run does not read standard input: for a file named \"-\", "
         "give \"./-\"."},
        {{"-Gu", "in", "--", "-"}, 1, "give \"./-\"."},
    };
    // A line end and an escape sequence in a name (no Windows name holds
    // them).
    const std::string odd = "odd\x1B[31m\nname";
    if (!driving_windows_build()) {
        fs::create_directories(scratch / odd);
        cases.push_back({{"-Gu", "-o", odd, odd}, 2,
                         "The folder \"odd\\x1B[31m\\x0Aname\" is the input "
                         "itself"});
        // A control character beyond ASCII, U+009B, which a terminal may
        // take as the start of an escape sequence as it takes ESC [: valid
        // UTF-8, but shown byte by byte.
        const std::string c1 = "csi\xC2\x9B" "2J";
        fs::create_directories(scratch / c1);
        cases.push_back({{"-Gu", "-o", c1, c1}, 2,
                         "The folder \"csi\\xC2\\x9B2J\" is the input itself"});
        // Sequences of the form of UTF-8 that are not UTF-8: an overlong
        // "/", a surrogate, a code point past U+10FFFF.  Shown as they
        // are, a terminal would show each as a replacement character, and
        // names that differ would look the same.
        const std::string not_utf8 = "x\xE0\x80\xAF\xED\xA0\x80\xF4\x90\x80\x80";
        fs::create_directories(scratch / not_utf8);
        cases.push_back({{"-Gu", "-o", not_utf8, not_utf8}, 2,
                         "The folder \"x\\xE0\\x80\\xAF\\xED\\xA0\\x80\\xF4"
                         "\\x90\\x80\\x80\" is the input itself"});
    }
    for (const Case& c : cases) {
        const ToolResult result =
            run_tool({.arguments = c.arguments, .directory = scratch.path()});
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find('\x1B'), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find("\xC2\x9B"), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(read_file(scratch / "in/a.txt"), koi);
    }
    const ToolResult deep =
        run_tool({.arguments = {"-Gu", "-o", "a/b/c", "in"},
                  .directory = scratch.path()});
    EXPECT_EQ(deep.status, 0) << deep.err;
    EXPECT_EQ(read_file(scratch / "a/b/c/a.txt"), text);
    EXPECT_EQ(read_file(scratch / "in/a.txt"), koi);
}

// UTF-16 in a tree: converted in place as iconv converts it; cut short,
// left alone (status 3) with the reason.
TEST(Tree, Utf16Files) {
    ScratchDirectory scratch;
    fs::create_directories(scratch / "tree");
    const std::string be = encoded("UTF-16BE", text);
    const std::string marked = encoded("UTF-16", text);  // with a mark
    const std::string le = encoded("UTF-16LE", text);
    write_file(scratch / "tree/be.txt", be);
    write_file(scratch / "tree/cut.txt", le + "A");
    write_file(scratch / "tree/marked.txt", marked);
    const ToolResult result =
        run_tool({.arguments = {"-Gk", "tree"}, .directory = scratch.path()});
    EXPECT_EQ(result.status, 3) << result.err;
    const std::string order =
        marked.substr(0, 2) == "\xFF\xFE" ? "UTF-16LE" : "UTF-16BE";
    EXPECT_EQ(result.out.substr(0, result.out.find("Converted:")),
              "tree/be.txt: UTF-16BE, converted from UTF-16BE\n"
              "tree/cut.txt: UTF-16LE, unknown: UTF-16LE whose last character "
              "is cut short, at byte 252\n"
              "tree/marked.txt: " + order + ", converted from " + order + "\n");
    EXPECT_EQ(read_file(scratch / "tree/be.txt"),
              through_iconv("KOI8-R", "UTF-16BE", be).value_or("-"));
    EXPECT_EQ(read_file(scratch / "tree/marked.txt"),
              through_iconv("KOI8-R", "UTF-16", marked).value_or("-"));
    EXPECT_EQ(read_file(scratch / "tree/cut.txt"), le + "A");
    EXPECT_EQ(directory_entries(scratch / "tree"),
              (std::vector<std::string>{"be.txt", "cut.txt", "marked.txt"}));
}


// A tree whose first folder holds a file with two names (a/x, and z/w in
// the last folder), and a folder between them with more files than the
// walk lets wait: so by the time the walk opens tree/z (its fifth
// opendir, the first being the one at start-up), a/x has been done and
// its result taken in.  The walk is held there.
void plant_linked_tree(const ScratchDirectory& scratch) {
    for (const char* folder : {"tree/a", "tree/b", "tree/z"})
        fs::create_directories(scratch / folder);
    write_file(scratch / "tree/a/x", encoded("KOI8-R", text));
    ASSERT_EQ(link((scratch / "tree/a/x").c_str(), (scratch / "tree/z/w").c_str()), 0);
    for (int i = 100; i < 300; ++i)
        write_file(scratch / ("tree/b/f" + std::to_string(i)), encoded("KOI8-R", text));
}

// A later name of a file with several names, whose file another program
// writes to, or removes and saves anew (the file system may give the new
// file the freed number), after the first name was converted and before
// the walk meets that name: its text is not the first one's any more.  It
// is converted as itself, not made a link to the first one's converted
// text (into a folder, that would put stale or another file's text under
// its name) nor listed as one.
TEST(Tree, LaterNameWhoseFileChangedBeforeTheWalkMetItIsConvertedAsItself) {
    if (driving_windows_build()) GTEST_SKIP() << "POSIX fault library";
    struct Case {
        const char* name;
        std::vector<std::string> flags;
        const char* done;  // what the list says of the later name
    };
    const Case cases[] = {
        {"into a folder", {"-o", "out"}, "converted from KOI"},
        {"told only", {"-n"}, "would be converted from KOI"},
        {"in place", {}, "converted from KOI"},
    };
    const std::string more = "\xE5\xDD\xA3 \xD2\xC1\xDA.\n";  // Ещё раз. in KOI8-R
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory scratch;
        plant_linked_tree(scratch);
        ToolHold hold("opendir", 5);
        ToolRun run{.arguments = {"-Gu", "-j", "1"}, .directory = scratch.path()};
        run.arguments.insert(run.arguments.end(), c.flags.begin(), c.flags.end());
        run.arguments.push_back("tree");
        hold.add_to(run);
        const pid_t tool = start_tool(run);
        hold.started();
        const bool held = hold.reached();
        if (held) {
            const int file = open((scratch / "tree/z/w").c_str(), O_WRONLY | O_APPEND);
            EXPECT_EQ(write(file, more.data(), more.size()),
                      static_cast<ssize_t>(more.size()));
            close(file);
        }
        hold.release();
        const ToolResult result = finish_tool(tool);
        ASSERT_TRUE(held) << result.out << result.err;
        EXPECT_NE(result.out.find(std::string("tree/z/w: KOI, ") + c.done + "\n"),
                  std::string::npos)
            << result.out;
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        const std::string made = c.flags.empty()      ? "tree/z/w"
                                 : c.flags[0] == "-n" ? ""
                                                      : "out/z/w";
        if (!made.empty()) EXPECT_EQ(read_file(scratch / made), std::string(text) + "Ещё раз.\n");
        EXPECT_EQ(directory_entries(scratch / "tree/z"), std::vector<std::string>{"w"});
    }
}

// A file with two names whose first name cannot be read: the other name's
// line says what was found as the first name's line does ("-"), never an
// empty field, in the list and in the records for scripts.
TEST(Tree, LaterNameOfAFileThatFailedShowsWhatWasFound) {
    if (driving_windows_build()) GTEST_SKIP() << "POSIX modes and links";
    ScratchDirectory scratch;
    fs::create_directories(scratch / "tree/a");
    fs::create_directories(scratch / "tree/z");
    write_file(scratch / "tree/a/x", encoded("KOI8-R", text));
    ASSERT_EQ(link((scratch / "tree/a/x").c_str(), (scratch / "tree/z/y").c_str()), 0);
    scratch.hand_to_nobody();
    chmod((scratch / "tree/a/x").c_str(), 0);
    const ToolResult shown = run_tree(scratch, {"-Gu", "tree"});
    EXPECT_EQ(shown.status, 2) << shown.err;
    EXPECT_TRUE(shown.out.starts_with(
        "tree/a/x: -, failed: Unable to open file \"tree/a/x\". Permission denied.\n"
        "tree/z/y: -, hard link to tree/a/x, left as it is\n"))
        << shown.out;
    const ToolResult records = run_tree(scratch, {"-Gu", "--script", "tree"});
    EXPECT_TRUE(records.out.starts_with(
        "failed\t-\ttree/a/x\tfailed: Unable to open file \"tree/a/x\". "
        "Permission denied.\n"
        "linked\t-\ttree/z/y\thard link to tree/a/x, left as it is\n"))
        << records.out;
    EXPECT_EQ(read_file(scratch / "tree/z/y"), encoded("KOI8-R", text));
}


}  // namespace
