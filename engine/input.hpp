// The input of a pass, block by block.
//
// A regular file read from its start is mapped a window at a time and its
// blocks are handed out in place, which spares copying them; anything else
// (pipes, terminals, devices, or a file whose mapping fails) is read into
// the block buffer.  Memory stays bounded by one window either way.  Bytes
// that a file gains while it is read are still read, after the mapped part.
//
// A file that shrinks while it is read is caught, whichever way it is
// read: a block handed out may then hold bytes that were never in the file
// (zeros where mapped pages vanished), so intact() must be asked about
// every block before anything made from it leaves the process, and the end
// of the input is only reported once the file is known to have kept its
// length.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pass.hpp"

class InputReader {
public:
    explicit InputReader(int descriptor);
    ~InputReader();
    InputReader(const InputReader&) = delete;
    InputReader& operator=(const InputReader&) = delete;

    // The next block (size 0 at the end), no larger than the block buffer.
    // False when the input could not be read (errno says why) or changed()
    // under the reader.
    bool next(const unsigned char*& data, std::size_t& size);

    // False once the file no longer holds every block handed out: it
    // shrank, or its mapped pages vanished.  changed() then turns true.
    bool intact();

    // True once the input was found to have shrunk while it was read.
    bool changed() const { return changed_; }

    // Why next() gave no block: the input changed, or it could not be read.
    PassOutcome failure() const {
        return changed_ ? PassOutcome::input_changed : PassOutcome::read_failed;
    }

    // What a block made so far must still find in the file when it leaves
    // the process on another thread: the file's length then, if its blocks
    // come from a mapping (whose pages could vanish), else 0 (what read()
    // gave is the file's whatever its length says).
    std::uint64_t length_to_keep() const {
        return window_ != nullptr ? position_ : 0;
    }

    // Whether the file is still at least `length` bytes long (always for
    // 0).  Safe from any thread: it looks at the file, not at the reader.
    bool still_holds(std::uint64_t length) const;

private:
    void unmap();

    int descriptor_;
    bool regular_ = false;          // a regular file: its size can shrink
    bool mapping_ = false;
    bool changed_ = false;
    std::uint64_t position_ = 0;    // bytes handed out
    std::uint64_t start_size_ = 0;  // file size when the pass began
    const unsigned char* window_ = nullptr;
    std::size_t window_size_ = 0;
    std::size_t window_used_ = 0;
};
