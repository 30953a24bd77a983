/*
 * Frames records for the worker pipes and reads them back whole: framed_record gives the bytes
 * os_send_record writes, and os_receive_record reads four length bytes, then exactly that many.
 */
#include "platform/records.hpp"

#include <cstdint>

#include "platform/os.hpp"
#include "platform/tree_os.hpp"

namespace {

bool read_exactly(int descriptor, void* data, std::size_t size) {
    char* next = static_cast<char*>(data);
    while (size > 0) {
        const long count = os_read(descriptor, next, size);
        // End of input and failure both stop with false; a short read only loops.
        if (count <= 0) return false;
        next += count;
        size -= static_cast<std::size_t>(count);
    }
    return true;
}

}  // namespace

std::string framed_record(const std::string& record) {
    const std::uint32_t size = static_cast<std::uint32_t>(record.size());
    std::string framed(reinterpret_cast<const char*>(&size), sizeof size);
    framed += record;
    return framed;
}

bool os_receive_record(int descriptor, std::string& record) {
    std::uint32_t size = 0;
    if (!read_exactly(descriptor, &size, sizeof size)) return false;
    record.resize(size);
    // An empty record needs no second read.
    return size == 0 || read_exactly(descriptor, record.data(), size);
}
