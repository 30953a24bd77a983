#include "output.hpp"

#include <cerrno>

#include "platform/os.hpp"
#include "platform/tree_os.hpp"

namespace {

// The descriptor of the temporary file of the output now open, or -1.
int temporary_descriptor = -1;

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

CommitOutcome commit_output(Output& output) {
    const bool replacing =
        output.kind == Output::Kind::replacement && output.replacing;
    // The new text is on the disk before it takes the old one's name.
    const bool synced = !replacing || os_sync_data(output.descriptor);
    const int reason = errno;
    if (output.descriptor == temporary_descriptor) temporary_descriptor = -1;
    const bool closed = os_close(output.descriptor);
    output.descriptor = -1;
    if (!synced) errno = reason;
    if (!synced || !closed) return CommitOutcome::not_written;
    if (output.kind != Output::Kind::replacement) return CommitOutcome::committed;
    if (!os_rename_over(output.temporary_path, output.target))
        return CommitOutcome::not_replaced;
    // The rename made durable.  Should that fail, the target already holds
    // the complete new text, and a power loss could at worst bring back
    // the complete old one: the run has done what it promised.
    if (replacing) os_sync_folder_of(output.target);
    return CommitOutcome::committed;
}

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

bool replace_with_link(const std::string& existing, const std::string& target) {
    return os_link_over(existing, target);
}
