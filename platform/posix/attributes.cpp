// Attributes of a replaced file on POSIX systems: the new file gets the
// old one's owner and group (by the rule in os_take_over_attributes),
// permission bits, access control list (libacl) and user extended
// attributes (libattr).  What the file system does not support, or an
// attribute gone by the time it is read, is skipped; any other failure
// fails the replacement, errno saying why.
#include <acl/libacl.h>
#include <attr/error_context.h>
#include <attr/libattr.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/os.hpp"
#include "platform/posix/internal.hpp"

namespace {

// Copies only the user's own attributes: security labels, capabilities and
// the system's trusted attributes belong to the new file, and access
// control lists go through libacl.
int user_attribute(const char* name, struct error_context* context) {
    return std::strncmp(name, "user.", 5) == 0 &&
           attr_copy_check_permissions(name, context);
}

// An access control list or extended attribute that the file system does
// not support, or that is not there (ENODATA: an attribute listed but gone
// by the time it is read), is nothing to carry over.
bool nothing_to_carry_over(int error) {
    return posix_os::unsupported(error) || error == ENODATA;
}

}  // namespace

bool os_take_over_attributes(const std::string& target,
                             const std::string& temporary_path,
                             int descriptor) {
    struct stat info {};
    struct stat own {};
    if (stat(target.c_str(), &info) != 0 || fstat(descriptor, &own) != 0)
        return false;
    // The owner and group, by one rule, as careful copying tools keep them.
    // Giving a file away is the superuser's privilege: a superuser that
    // fails to give the file back to its owner fails the run (on a file
    // system that maps root to nobody, or with an owner its user namespace
    // cannot name), since the file would silently pass to another user.
    // Anyone else cannot give a file away, nor give it a group they are not
    // in: what is not theirs to give stays as the file was created
    // (EPERM, or EINVAL for an ID its user namespace cannot name); any other
    // failure fails the run.
    const bool privileged = geteuid() == 0;
    constexpr uid_t same_owner = static_cast<uid_t>(-1);
    constexpr gid_t same_group = static_cast<gid_t>(-1);
    const uid_t owner =
        privileged || info.st_uid != own.st_uid ? info.st_uid : same_owner;
    const gid_t group =
        privileged || info.st_gid != own.st_gid ? info.st_gid : same_group;
    const auto not_ours_to_give = [&] {
        return !privileged && (errno == EPERM || errno == EINVAL);
    };
    if ((owner != same_owner || group != same_group) &&
        fchown(descriptor, owner, group) != 0) {
        if (!not_ours_to_give()) return false;
        // The owner was not ours to give; the group may still be.
        if (owner != same_owner && group != same_group &&
            fchown(descriptor, same_owner, group) != 0 && !not_ours_to_give())
            return false;
    }
    // After the owner: changing the owner may clear set-user-ID bits.
    if (fchmod(descriptor, info.st_mode & 07777) != 0) return false;

    if (acl_t acl = acl_get_file(target.c_str(), ACL_TYPE_ACCESS)) {
        const bool extended = acl_equiv_mode(acl, nullptr) != 0;
        const bool set = !extended || acl_set_fd(descriptor, acl) == 0;
        const int reason = errno;
        acl_free(acl);
        errno = reason;
        if (!set && !nothing_to_carry_over(errno)) return false;
    } else if (!nothing_to_carry_over(errno)) {
        return false;
    }

    // By path: the target need not be readable to its owner.
    errno = 0;
    if (attr_copy_file(target.c_str(), temporary_path.c_str(), user_attribute,
                       nullptr) == 0 ||
        nothing_to_carry_over(errno))
        return true;
    if (errno == 0) errno = EIO;
    return false;
}
