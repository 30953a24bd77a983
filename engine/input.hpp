// The input of a pass, block by block.
//
// A regular file read from its start is mapped a window at a time and its
// blocks are handed out in place, which spares copying them; anything else
// (pipes, terminals, devices, or a file whose mapping fails) is read into
// the block buffer.  Memory stays bounded by one window either way.  Bytes
// that a file gains while it is read are still read, after the mapped part.
#pragma once

#include <cstddef>
#include <cstdint>

class InputReader {
public:
    explicit InputReader(int descriptor);
    ~InputReader();
    InputReader(const InputReader&) = delete;
    InputReader& operator=(const InputReader&) = delete;

    // The next block (size 0 at the end), no larger than the block buffer.
    // False on a read failure, with the reason in errno.
    bool next(const unsigned char*& data, std::size_t& size);

    // False once a block handed out did not hold the file's bytes (the file
    // shrank under its mapping); errno is then set for the report.
    bool intact() const;

private:
    void unmap();

    int descriptor_;
    bool mapping_ = false;
    std::uint64_t position_ = 0;   // of the next mapped byte
    std::uint64_t mapped_end_ = 0;  // file size when the pass began
    const unsigned char* window_ = nullptr;
    std::size_t window_size_ = 0;
    std::size_t window_used_ = 0;
};
