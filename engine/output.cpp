#include "output.hpp"

#include <algorithm>
#include <cerrno>

#include "platform/os.hpp"
#include "platform/tree_os.hpp"

namespace {

// The descriptor of the temporary file of the output now open, or -1.
// This and what follows are each thread's own: a folder run may convert
// files on several at once.
thread_local int temporary_descriptor = -1;

// Replacements held back (hold_replacements), how many there are now and
// how many there may be; the targets of those put in place since, whose
// folders are still to be synced.
// (The list is reached through a pointer never freed: a thread's own
// objects that have destructors crash the MinGW build as the thread ends.)
bool holding = false;
thread_local std::size_t held_now = 0;
thread_local std::uint64_t held_bytes = 0;
thread_local bool held_full = false;
std::size_t most_held = 0;
std::vector<std::string>& completed_targets() {
    thread_local auto* targets = new std::vector<std::string>;
    return *targets;
}

// The temporary file that will replace the file `output.target`, or that
// will be it, for a new output.
bool open_replacement(Output& output, bool replacing) {
    output.kind = Output::Kind::replacement;
    output.replacing = replacing;
    if (!os_follow_links(output.path, output.target)) return false;
    output.descriptor = os_create_temporary_beside(output.target, replacing,
                                                   output.temporary_path);
    if (output.descriptor < 0) return false;
    temporary_descriptor = output.descriptor;
    if (replacing && !os_take_over_attributes(output.target,
                                              output.temporary_path,
                                              output.descriptor)) {
        const int reason = errno;
        discard_output(output);
        errno = reason;
        return false;
    }
    return true;
}

// Opens a path that named something other than a file or a directory.  What
// the descriptor refers to decides, since the path may have been swapped in
// the meantime.
bool open_direct(Output& output) {
    output.kind = Output::Kind::direct;
    output.descriptor = os_open_for_writing(output.path);
    if (output.descriptor < 0) return false;
    FileStatus status;
    if (os_file_status(output.descriptor, status) &&
        (status.kind == FileKind::other || status.kind == FileKind::fifo))
        return true;
    const int reason = status.kind == FileKind::directory ? EISDIR : errno;
    os_close(output.descriptor);
    output.descriptor = -1;
    if (status.kind != FileKind::regular) {
        errno = reason;
        return false;
    }
    return open_replacement(output, true);
}

}  // namespace

bool open_output(const std::string& path, Output& output) {
    output = Output{};
    output.path = path;
    // "-" is standard output, as it is standard input for the input; a
    // file of that name is still there as "./-".
    if (path.empty() || path == standard_output_name) {
        output.descriptor = standard_output_descriptor;
        return true;
    }
    if (int own; os_descriptor_named(path, own)) {
        output.kind = Output::Kind::direct;
        output.descriptor = own >= 0 ? os_duplicate(own) : -1;
        return output.descriptor >= 0;
    }

    switch (os_path_kind(path)) {
    case PathKind::directory:
        errno = EISDIR;
        return false;
    case PathKind::unknown:
        return false;
    case PathKind::other:
        return open_direct(output);
    case PathKind::missing:
        return open_replacement(output, false);
    case PathKind::regular:
        break;
    }
    return open_replacement(output, true);
}

bool is_temporary_output(int descriptor) {
    return descriptor >= 0 && descriptor == temporary_descriptor;
}

bool write_output(Output& output, const void* data, std::size_t size) {
    return os_write_all(output.descriptor, data, size);
}

namespace {

// Closes the output, the new text forced to the disk first where it
// replaces an old one: it is on the disk before it takes the old one's
// name.
CommitOutcome close_output(Output& output) {
    const bool replacing =
        output.kind == Output::Kind::replacement && output.replacing;
    const bool synced = !replacing || os_sync_data(output.descriptor);
    const int reason = errno;
    if (output.descriptor == temporary_descriptor) temporary_descriptor = -1;
    const bool closed = os_close(output.descriptor);
    output.descriptor = -1;
    if (!synced) errno = reason;
    return synced && closed ? CommitOutcome::committed : CommitOutcome::not_written;
}

// Whether the input that the output replaces is still as the run found
// it: the same file, of the same size, neither written nor changed since
// (its change time tells a write whose writer set the modification time
// back, and a new mode or owner, which the replacement would undo);
// not_written (errno says why) when that cannot be told.  (What is written
// between this look and the rename is not seen: only a lock that every
// writer honours could close that gap.)
CommitOutcome check_input_unchanged(const Output& output) {
    FileStatus now;
    if (!os_path_status(output.target, now))
        return errno == ENOENT ? CommitOutcome::input_changed
                               : CommitOutcome::not_written;
    const FileStatus& then = output.input;
    return os_same_file(now, then) && now.size == then.size &&
                   now.written == then.written && now.changed == then.changed
               ? CommitOutcome::committed
               : CommitOutcome::input_changed;
}

// Whether the target's path still leads to the folder the walk made for
// it (Output::folder); errno ELOOP when it does not.  (A link put
// there between this look and the rename is not seen, as a write to an
// input between its look and the rename is not.)
bool still_in_its_folder(const Output& output) {
    if (!output.folder) return true;
    // As the walk saw it: a link in its place is no folder.
    EntryStatus status;
    if (os_entry_status(os_folder_of(output.target), status) && status.kind == EntryKind::directory &&
        status.device == output.folder->device && status.file == output.folder->file)
        return true;
    errno = ELOOP;
    return false;
}

// Renames a replacement over its target.
CommitOutcome rename_output(Output& output) {
    if (output.kind != Output::Kind::replacement) return CommitOutcome::committed;
    if (!still_in_its_folder(output)) return CommitOutcome::not_written;
    if (output.replaces_input) {
        const CommitOutcome checked = check_input_unchanged(output);
        if (checked != CommitOutcome::committed) return checked;
    }
    const bool renamed =
        holding && output.replaces_input
            ? os_rename_over_noting_replaced(output.temporary_path, output.target,
                                             output.input_left)
            : os_rename_over(output.temporary_path, output.target);
    return renamed ? CommitOutcome::committed : CommitOutcome::not_replaced;
}

// Whether an output that replaces a file is to wait to be put in place
// beside those held already.  Every one does while descriptors allow, so
// that it is put in place where the news of it cannot be lost (see
// os_start_worker); but a few at most wait together, a few MiB in all (a
// big file gains nothing by waiting), and one at a time where the disk is
// nearly full (each waits beside the file it replaces, and takes its
// room): a file past these waits as the last, or the only one, of those
// held, which are then full.
bool may_hold(const Output& output) {
    constexpr std::uint64_t most_bytes = 4 << 20;
    constexpr std::uint64_t room_kept = 64 << 20;
    if (!holding || most_held == 0) return false;
    FileStatus status;
    const bool sized = os_file_status(output.descriptor, status);
    const bool fits = sized && held_bytes + status.size <= most_bytes &&
                      os_free_space(output.descriptor) >= room_kept + most_bytes;
    held_full = !fits || held_now + 1 >= most_held;
    return true;
}

}  // namespace

void hold_replacements(bool hold) {
    holding = hold;
    // Each held file keeps a descriptor open.
    most_held = std::min<std::size_t>(16, os_spare_descriptors() / 2);
}

CommitOutcome commit_output(Output& output) {
    const bool replacing =
        output.kind == Output::Kind::replacement && output.replacing;
    if (replacing && may_hold(output)) {
        os_start_writing_out(output.descriptor);
        if (output.descriptor == temporary_descriptor) temporary_descriptor = -1;
        ++held_now;
        return CommitOutcome::held;
    }
    CommitOutcome outcome = close_output(output);
    if (outcome == CommitOutcome::committed) outcome = rename_output(output);
    // The rename made durable.  Should that fail, the target already holds
    // the complete new text, and a power loss could at worst bring back
    // the complete old one: the run has done what it promised.
    if (outcome == CommitOutcome::committed && replacing)
        os_sync_folder_of(output.target);
    return outcome;
}

CommitOutcome close_held_output(Output& output) {
    return close_output(output);
}

CommitOutcome rename_held_output(Output& output) {
    const CommitOutcome outcome = rename_output(output);
    if (outcome == CommitOutcome::committed)
        completed_targets().push_back(output.target);
    return outcome;
}

void end_held_outputs() {
    // As after one rename: a failure here leaves the new texts in place.
    os_sync_folders_of(completed_targets());
    completed_targets().clear();
    held_now = 0;
    held_bytes = 0;
    held_full = false;
}

bool held_outputs_full() { return held_full; }

bool discard_output(Output& output) {
    if (output.descriptor >= 0) {
        const int saved = errno;
        if (output.descriptor == temporary_descriptor) temporary_descriptor = -1;
        os_close(output.descriptor);
        errno = saved;
        output.descriptor = -1;
    }
    if (output.kind != Output::Kind::replacement ||
        output.temporary_path.empty())
        return true;
    if (!os_remove_temporary(output.temporary_path)) return false;
    output.temporary_path.clear();
    return true;
}

bool replace_with_link(const std::string& existing, const std::string& target,
                       FileStatus& left) {
    return os_link_over(existing, target, left);
}
