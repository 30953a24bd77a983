#include "input.hpp"

#include <algorithm>
#include <cerrno>

#include "io_buffer.hpp"
#include "platform/os.hpp"

namespace {
// Large enough to make mapping cheap per byte, small enough to keep the
// process's resident memory small.
constexpr std::size_t window_capacity = 4 * 1024 * 1024;
}  // namespace

InputReader::InputReader(int descriptor) : descriptor_(descriptor) {
    mapping_ = os_regular_file_from_start(descriptor, mapped_end_) &&
               window_capacity % os_map_granularity() == 0;
}

InputReader::~InputReader() { unmap(); }

void InputReader::unmap() {
    if (window_ != nullptr) os_unmap(window_, window_size_);
    window_ = nullptr;
    window_size_ = window_used_ = 0;
}

bool InputReader::next(const unsigned char*& data, std::size_t& size) {
    const IoBuffer buffer = io_buffer();
    if (mapping_ && window_used_ == window_size_) {
        unmap();
        if (position_ < mapped_end_) {
            const std::size_t size_wanted = static_cast<std::size_t>(
                std::min<std::uint64_t>(window_capacity,
                                        mapped_end_ - position_));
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
    return true;
}

bool InputReader::intact() const {
    if (os_mapping_intact()) return true;
    errno = EIO;
    return false;
}
