// The output of a run, and the safe replacement of a named output file.
//
// Contract:
//  - An empty path, or "-", means standard output.
//  - A path that names one of this process's own descriptors (/dev/stdout,
//    /dev/stderr, /dev/fd/N, /proc/self/fd/N) means that descriptor, as
//    standard output does: the file behind it is written through it, never
//    replaced.
//  - A path that names, after following symbolic links, an existing file
//    that is not a regular file (a terminal, /dev/null, a FIFO, a socket) is
//    opened without creating or truncating it, and what the descriptor then
//    refers to decides: anything but a regular file is written directly,
//    nothing created, removed or renamed.
//  - A path that names a directory is refused.
//  - Otherwise the output goes to a new temporary file, created exclusively
//    under an unpredictable name in the directory of the final target (the
//    file at the end of any chain of symbolic links, so the links stay
//    links).  It takes over what the file it replaces has and an edit keeps
//    (permission bits, owner and group as far as allowed, access control
//    list, user extended attributes); a new output gets what a plain create
//    would give it.  commit_output() renames it over the target in one
//    atomic step; the old target is never removed first.  So the target
//    always holds either its old content or the complete new one.
//    When the target exists, the temporary file's data is forced to the
//    disk before the rename and the folder after it, so that a power loss
//    cannot leave the target empty with both texts gone (a new output
//    needs neither: there is no old text to lose).
//  - discard_output() removes the temporary file and leaves the target as
//    it was.  A temporary file whose rename failed is kept and named in
//    Output::temporary_path: it holds the only complete converted text.
//  - Nothing here prints; failures leave the reason in errno.
//
// No other part of the tool creates, renames or removes files.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/os.hpp"

// The output name that means standard output.
inline constexpr char standard_output_name[] = "-";

struct Output {
    enum class Kind { standard_output, direct, replacement };
    Kind kind = Kind::standard_output;
    int descriptor = -1;
    std::string path;            // as given on the command line
    std::string target;          // file replaced at commit
    std::string temporary_path;  // for Kind::replacement
    bool replacing = false;      // the target exists: synced before rename
    // The target is the run's input, as it was when the run opened it.  It
    // is replaced only while it is still that file, not written since: what
    // another program added to it after it was read would be lost.
    bool replaces_input = false;
    FileStatus input;
    // In a folder run (replacements held), an input replaced: the old file
    // as its other names keep it once this one is renamed away, for the
    // run to tell whether another program writes to it before those names
    // are made links to the new file.  Kind other when not known.
    FileStatus input_left;
    // Into another folder, in a folder run: the folder the walk made for
    // the target, by its identity.  The target is put there only while its
    // path still leads to that folder, not through a link that another
    // program put in the place of it, or of one above it, meanwhile.
    std::optional<FileIdentity> folder;
};

// False if the output cannot be opened (a directory, a missing folder, no
// permission); errno says why.
bool open_output(const std::string& path, Output& output);

bool write_output(Output& output, const void* data, std::size_t size);

// Whether `descriptor` is the temporary file of the output now open: a new
// file of the tool's own, which nothing else writes, that is removed on
// any failure and put in place only when complete.
bool is_temporary_output(int descriptor);

enum class CommitOutcome { committed, held, not_written, not_replaced, input_changed };

// Closes the output and, for a replacement, puts it in place.
// held: see hold_replacements().
// not_written: the close failed, or whether the input it replaces changed
// could not be told; discard_output() is still to be called.
// not_replaced: the rename failed; the temporary file is kept.
// input_changed: the output replaces the input, which was written to or
// replaced since the run opened it; it is left as it is now, and
// discard_output() is still to be called.
CommitOutcome commit_output(Output& output);

// A folder run replaces many small files, and forcing each one's data to
// the disk on its own costs a flush of the disk per file.  While held
// (hold_replacements(true)), commit_output() of an output that replaces an
// existing file only starts its data on the way to the disk and answers
// `held`: the file stays open under its temporary name, and a fatal
// signal still removes it.  Then, for the held outputs in turn,
// close_held_output() forces its data to the disk and closes it
// (committed or not_written), and rename_held_output() renames it over the
// target (committed or not_replaced), as commit_output() does at once
// otherwise.  Done for several files in a row, those flushes find the data
// of the others written already.  end_held_outputs() then syncs their
// folders, each once.  Only a few are held at once (fewer where few
// descriptors are left, one at a time where the disk is nearly full; see may_hold
// in output.cpp).
void hold_replacements(bool hold);
bool held_outputs_full();  // no more may wait: put those held in place now
CommitOutcome close_held_output(Output& output);
CommitOutcome rename_held_output(Output& output);
void end_held_outputs();

// Closes the output if it is still open and removes the temporary file, if
// any.  False if the temporary file could not be removed (errno says why;
// Output::temporary_path names it).
bool discard_output(Output& output);

// Makes `target` a hard link to the file `existing`, replacing what was
// there in one atomic step: a later name of a file that a folder run has
// converted under its first name.  False (errno says why) if it cannot.
// `left`: the file `target` named, as it stands once replaced (see
// os_link_over); of kind other when not known.
bool replace_with_link(const std::string& existing, const std::string& target,
                       FileStatus& left);
