// Everything the tool asks of the operating system: descriptors, file
// status, temporary files, renaming, signals.  This header is the whole
// interface; platform/posix/ implements it for POSIX systems and
// platform/windows/ for the Windows console, a file for each concern.
//
// Calls that can fail return false or -1 and leave the reason in errno, for
// os_error_text() to describe.  None of them prints anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

inline constexpr int standard_output_descriptor = 1;
inline constexpr int standard_error_descriptor = 2;

// The command-line arguments, the program name first, as UTF-8 text.
// False (errno says why) if they cannot be had whole: a partial or
// altered list would name other files.
bool os_arguments(int argument_count, char* arguments[],
                  std::vector<std::string>& words);

// Sets up the process once at start-up, before anything else is opened:
//  - standard input, output and error are made sure of: one that is closed
//    gets the null device, so no file the tool opens can take its number
//    and receive its messages;
//  - a file size limit makes writes fail instead of killing the process;
//  - every signal whose default action ends the process first removes the
//    temporary file in progress (see os_create_temporary_beside), then
//    ends the process by that same signal.  A signal that was ignored when
//    the process started stays ignored.
void os_prepare_process();

// The system's description of an errno value.
std::string os_error_text(int error);

// Opens an existing file for reading; -1 on failure.
int os_open_for_reading(const std::string& path);

// Opens an existing file for writing without creating or truncating it.
int os_open_for_writing(const std::string& path);

// Whether `path` names one of this process's descriptors as such
// (/dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N, however spelled,
// or another process's descriptor that holds the same file as one of this
// process's standard ones): writing to that path then means writing to
// `descriptor`.  A descriptor the process was not started with, or that is
// closed, is -1 with errno set.
bool os_descriptor_named(const std::string& path, int& descriptor);

// A second descriptor for the same open file; -1 on failure.
int os_duplicate(int descriptor);

// Reads up to `size` bytes: the count read, 0 at the end, -1 on failure.
long os_read(int descriptor, void* buffer, std::size_t size);

// Writes all `size` bytes, or fails.
bool os_write_all(int descriptor, const void* data, std::size_t size);

// Whether os_read_at() and os_write_at() work here: reads and writes at a
// given place, which neither use nor move the descriptor's position.
bool os_has_positional_io();

// Reads up to `size` bytes from `offset`, carrying on after a short read
// until `size` bytes or the end: the count read, -1 on failure.
long os_read_at(int descriptor, void* buffer, std::size_t size,
                std::uint64_t offset);

// Writes all `size` bytes at `offset`, or fails.
bool os_write_at(int descriptor, const void* data, std::size_t size,
                 std::uint64_t offset);

// Sets aside disk space for the `length` bytes of a regular file from
// `offset`, without changing the file's size: writing into space set aside
// is cheaper than having the file grow a page at a time.  False (errno says
// why) where the system or the file system cannot, which is no failure of
// the writing itself.  The space past the end of the file stays taken until
// os_cut_at_size() gives it back or the file is removed.
bool os_reserve_space(int descriptor, std::uint64_t offset,
                      std::uint64_t length);

// Gives back the space set aside past the end of a regular file, leaving
// its size and content as they are; false (errno says why) if that failed.
bool os_cut_at_size(int descriptor);

// Closes the descriptor.  An interrupted close counts as a failure: what
// was written may not have reached the file.
bool os_close(int descriptor);

// Sets the read position; fails on pipes and the like.
bool os_seek(int descriptor, std::uint64_t offset);

inline bool os_rewind(int descriptor) { return os_seek(descriptor, 0); }

// The read position; fails on pipes and the like.
bool os_position(int descriptor, std::uint64_t& offset);

// A FIFO is told apart: the same one as input and output would feed the
// run its own output.
enum class FileKind { regular, directory, fifo, other };

// What an open descriptor refers to.  The identity tells two files apart
// (device and inode, or volume and file index); the size is that of a
// regular file.  A device that could not be told (Windows, for some
// handles) leaves the file index to decide alone.  `written` is the time
// of the last write to the file, in the system's own units, which a
// program may set back; `changed` the time of its last change of any
// kind (a write, or its mode, owner or names), which only the system sets,
// where the system keeps one (0 where not).  They tell whether anything
// wrote to it since it was last looked at.
struct FileStatus {
    FileKind kind = FileKind::other;
    std::uint64_t size = 0;
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    bool device_known = true;
    std::uint64_t written = 0;
    std::uint64_t changed = 0;
};

// A file's identity alone, for a file looked at once and looked for again
// later by it.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
};

// False (errno says why) also when the identity cannot be had: such a file
// cannot be told from another.
bool os_file_status(int descriptor, FileStatus& status);

// The same for the file a path names, after following symbolic links.
bool os_path_status(const std::string& path, FileStatus& status);

// Whether the two may be the same file: where a device is not known, two
// files of one kind on different devices with the same index count as the
// same.
inline bool os_same_file(const FileStatus& a, const FileStatus& b) {
    return a.kind == b.kind &&
           (a.device == b.device || !a.device_known || !b.device_known) &&
           a.file == b.file;
}

// The size of the open file, if it is a regular file whose read position
// is at its start; false otherwise.
bool os_regular_file_from_start(int descriptor, std::uint64_t& size);

// Maps `size` bytes of an open regular file from `offset` (a multiple of
// os_map_granularity()) for reading, with its pages loaded; nullptr on
// failure.  Only one mapping is open at a time.  Should the file shrink
// under it, the missing part reads as zeros and os_mapping_intact() turns
// false, instead of the process being killed.
const unsigned char* os_map_for_reading(int descriptor, std::uint64_t offset,
                                        std::size_t size);
void os_unmap(const unsigned char* mapping, std::size_t size);
bool os_mapping_intact();
std::size_t os_map_granularity();

enum class PathKind { missing, regular, directory, other, unknown };

// The kind of file a path names, following symbolic links.  `unknown`
// means the status could not be had (errno says why); `missing` that
// nothing is there.
PathKind os_path_kind(const std::string& path);

// Follows a chain of symbolic links in the last component of `path` to the
// file at its end, which need not exist, and sets `target` to its path.
// False if a link on the way cannot be read.
bool os_follow_links(const std::string& path, std::string& target);

// Every file this tool makes beside others for its own work (temporary
// files, spools, links in the making) has a name that starts so; a folder
// run passes such names over, since they are never the user's files to
// convert and may come and go while the folder is read.
inline constexpr char own_file_prefix[] = ".tavrink-";

// Creates a new, empty file with a unique, unpredictable name in the
// directory of `target`, exclusively (its name starts with own_file_prefix); returns its descriptor and sets
// `temporary_path`, or -1.  To replace an existing target it is readable
// and writable by the owner only, until os_take_over_attributes; for a new
// target it gets what a plain create of the target would give it (the
// umask, or the directory's default ACL).  An existing target that the
// user could not open for writing is refused (errno EACCES, or EPERM or
// EROFS), before anything is created: POSIX checks it here, Windows
// refuses a read-only target in os_take_over_attributes.  Until
// os_rename_over or os_remove_temporary is called on it, the file is
// removed if a signal ends the process.
int os_create_temporary_beside(const std::string& target, bool replacing,
                               std::string& temporary_path);

// Gives the temporary file what the existing `target` has and an edit
// should keep: permission bits, owner (for the superuser) and group (where
// the user may give it), access control list and extended attributes.
// What the file system does not support is skipped.
bool os_take_over_attributes(const std::string& target,
                             const std::string& temporary_path,
                             int descriptor);

// Puts the temporary file in place of `target` in one atomic step.  Either
// way the temporary name is forgotten, with signals held off, so no signal
// can remove a file that is the target now or that a message will name.
bool os_rename_over(const std::string& temporary_path,
                    const std::string& target);

// The same, and how the file that `target` named stands once renamed away
// (`left`): its other hard links keep it, and its change time moved with
// the rename itself, which took a link from it.  `left` is of kind other
// where that cannot be told (Windows, which refuses to replace a file held
// open).
bool os_rename_over_noting_replaced(const std::string& temporary_path,
                                    const std::string& target, FileStatus& left);

// Forces what was written through `descriptor` to the disk (its data, and
// the size that reads it back), so that a rename that replaces a file with
// it cannot outlive its content across a power loss.  A file system that
// has no such thing to do is no failure; otherwise false, errno says why.
bool os_sync_data(int descriptor);

// The folder that holds `path`, as a path: "." for a bare name, the root
// itself for a name in the root ("/"; on Windows the drive and its
// separator, or the drive alone for a name relative to it).
std::string os_folder_of(const std::string& path);

// Forces the folder that holds `path` to the disk, after a rename in it,
// where the system allows; false (errno says why) if that failed.
bool os_sync_folder_of(const std::string& path);

// Forces each folder that holds one of `paths` to the disk, once however
// many of them it holds; false (errno says why) if one of them failed.
bool os_sync_folders_of(const std::vector<std::string>& paths);

// Asks the system to start writing what was written through `descriptor`
// to the disk, without waiting for it, so that a later os_sync_data() of
// several files at once finds their data on its way.  Only a hint: where
// the system has no such thing, or it fails, nothing happens.
void os_start_writing_out(int descriptor);

// How many more files this process may hold open beside those open now
// and the few a run itself needs (an input, an output, a folder read).
std::size_t os_spare_descriptors();

// The room left for this user's data on the file system that holds the
// file open as `descriptor`, in bytes; 0 where it cannot be told.
std::uint64_t os_free_space(int descriptor);

// Removes the temporary file and forgets its name, with signals held off;
// false (errno says why) if the file could not be removed.
bool os_remove_temporary(const std::string& temporary_path);

// Creates an anonymous scratch file for reading and writing, in the
// system's directory for temporary files; it has no name, so nothing is
// left behind however the process ends.  -1 on failure.
int os_create_spool();

// `word` as a person must type it into the shell a suggested command is
// pasted into: as it is when nothing in it is special to that shell,
// quoted otherwise.  POSIX: the POSIX shell's single quotes, a quote
// inside as '\''.  Windows: cmd.exe's double quotes (see windows/text.cpp).
std::string os_shell_word(const std::string& word);

// How many processors this process may run on (its affinity mask, so a run
// under `taskset -c 0` counts one), at least 1.
unsigned os_usable_processors();

// Starts `work` on a second thread of the process.  The signals that end
// the process and come from outside (os_prepare_process) are held off in
// it, so they reach the thread that started it; what the thread brings on
// itself (a fault, SIGPIPE from a write into a pipe whose reader left)
// still reaches the handler there, which is safe from either thread while
// no temporary file is being renamed or removed.  The caller joins it.
// Throws std::system_error if no thread can be started.
std::thread os_start_thread(std::function<void()> work);
