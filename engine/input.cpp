#include "input.hpp"

#include <algorithm>

#include "read_buffer.hpp"
#include "platform/os.hpp"

namespace {
// Large enough to make mapping cheap per byte, small enough to keep the
// process's resident memory small.
constexpr std::size_t window_capacity = 4 * 1024 * 1024;
}  // namespace

InputReader::InputReader(int descriptor) : descriptor_(descriptor) {
    FileStatus status;
    regular_ = os_file_status(descriptor, status) &&
               status.kind == FileKind::regular;
    start_size_ = status.size;
    std::uint64_t size;
    mapping_ = os_regular_file_from_start(descriptor, size) &&
               window_capacity % os_map_granularity() == 0;
    if (mapping_) start_size_ = size;
}

InputReader::~InputReader() { unmap(); }

void InputReader::unmap() {
    if (window_ != nullptr) os_unmap(window_, window_size_);
    window_ = nullptr;
    window_size_ = window_used_ = 0;
}

bool InputReader::next(const unsigned char*& data, std::size_t& size) {
    const ReadBuffer buffer = read_buffer();
    if (mapping_ && window_used_ == window_size_) {
        unmap();
        if (position_ < start_size_) {
            const std::size_t size_wanted = static_cast<std::size_t>(
                std::min<std::uint64_t>(window_capacity,
                                        start_size_ - position_));
            window_ = os_map_for_reading(descriptor_, position_, size_wanted);
            if (window_ != nullptr) window_size_ = size_wanted;
        }
        if (window_ == nullptr) {
            // The mapped part is done, or mapping failed: read on from here.
            mapping_ = false;
            if (!os_seek(descriptor_, position_)) return false;
        }
    }
    if (mapping_) {
        data = window_ + window_used_;
        size = std::min(buffer.size, window_size_ - window_used_);
        window_used_ += size;
        position_ += size;
        return true;
    }
    const long count = os_read(descriptor_, buffer.data, buffer.size);
    if (count < 0) return false;
    data = buffer.data;
    size = static_cast<std::size_t>(count);
    position_ += size;
    // A file that ends shorter than it was at the start was cut.
    FileStatus status;
    if (size == 0 && regular_ && os_file_status(descriptor_, status) &&
        status.size < start_size_) {
        changed_ = true;
        return false;
    }
    return true;
}

bool InputReader::intact() {
    if (changed_) return false;
    // Only a mapping can hand out bytes that are not the file's: zeros where
    // pages vanished, or past a new end inside the last page.  What read()
    // gives is the file's, whatever the file's size says (files in /proc
    // say 0); a file that shrinks is caught at its end instead.
    FileStatus status;
    if (!os_mapping_intact() ||
        (window_ != nullptr && os_file_status(descriptor_, status) &&
         status.size < position_))
        changed_ = true;
    return !changed_;
}

bool InputReader::still_holds(std::uint64_t length) const {
    FileStatus status;
    return length == 0 || !os_file_status(descriptor_, status) ||
           status.size >= length;
}
