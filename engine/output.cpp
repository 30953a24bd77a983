#include "output.hpp"

#include <cerrno>

#include "platform/os.hpp"

namespace {

// Gives a fresh temporary file the permissions (and, where allowed, the
// ownership) that the target has or that a new file would get.
bool take_over_attributes(int descriptor, const PathStatus& target) {
    if (target.kind != PathKind::regular)
        return os_set_permissions(descriptor, os_new_file_permissions());
    // Owner first: changing it may clear set-user-ID bits.
    return os_set_owner(descriptor, target.owner, target.group) &&
           os_set_permissions(descriptor, target.permissions);
}

}  // namespace

bool open_output(const std::string& path, Output& output) {
    output = Output{};
    output.path = path;
    if (path.empty()) {
        output.descriptor = standard_output_descriptor;
        return true;
    }

    const PathStatus status = os_path_status(path);
    switch (status.kind) {
    case PathKind::directory:
        errno = EISDIR;
        return false;
    case PathKind::unknown:
        return false;
    case PathKind::other:
        output.kind = Output::Kind::direct;
        output.descriptor = os_open_for_writing(path);
        return output.descriptor >= 0;
    case PathKind::missing:
    case PathKind::regular:
        break;
    }

    output.kind = Output::Kind::replacement;
    output.target = os_follow_links(path);
    output.descriptor =
        os_create_temporary_beside(output.target, output.temporary_path);
    if (output.descriptor < 0) return false;
    if (!take_over_attributes(output.descriptor, status)) {
        discard_output(output);
        return false;
    }
    return true;
}

bool write_output(Output& output, const void* data, std::size_t size) {
    return os_write_all(output.descriptor, data, size);
}

CommitOutcome commit_output(Output& output) {
    const bool closed = os_close(output.descriptor);
    output.descriptor = -1;
    if (output.kind != Output::Kind::replacement)
        return closed ? CommitOutcome::committed : CommitOutcome::not_written;
    if (!closed) {
        os_remove_temporary(output.temporary_path);
        return CommitOutcome::not_written;
    }
    return os_rename_over(output.temporary_path, output.target)
               ? CommitOutcome::committed
               : CommitOutcome::not_replaced;
}

void discard_output(Output& output) {
    if (output.descriptor >= 0) {
        const int saved = errno;
        os_close(output.descriptor);
        errno = saved;
        output.descriptor = -1;
    }
    if (output.kind == Output::Kind::replacement &&
        !output.temporary_path.empty())
        os_remove_temporary(output.temporary_path);
}
