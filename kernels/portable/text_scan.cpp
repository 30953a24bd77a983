// What the detector asks of a block: its byte profile, and how far it is
// short UTF-8 without binary control bytes.
#include "kernels/byte_classes.hpp"
#include "portable.hpp"

void profile_bytes_portable(const unsigned char* data, std::size_t size,
                            ByteProfile& profile) {
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char byte = data[i];
        if (byte >= 0x80)
            ++profile.ranges[(byte - 0x80) >> 4];
        else if (is_binary_control(byte))
            ++profile.binary;
    }
}

std::size_t short_utf8_length_portable(const unsigned char* data,
                                       std::size_t size) {
    std::size_t i = 0;
    while (i < size) {
        if (data[i] < 0x80 && !is_binary_control(data[i])) {
            ++i;
        } else if (data[i] >= 0xC2 && data[i] <= 0xDF && i + 1 < size &&
                   (data[i + 1] & 0xC0) == 0x80) {
            i += 2;
        } else {
            break;
        }
    }
    return i;
}
