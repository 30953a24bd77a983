/*
 * Opens the input, hands its blocks to the taker until the end or until the taker has seen enough,
 * tells the run's events why a read failed, and closes the descriptor.
 */
#include "whole_input.hpp"

#include <cerrno>

#include "input.hpp"
#include "platform/os.hpp"
#include "progress.hpp"
#include "run.hpp"

bool read_whole_input(const std::string& path, const BlockTaker& take) {
    const int descriptor = open_input(path);
    if (descriptor < 0) {
        run_events().not_opened(path, errno);
        return false;
    }
    bool read = false;
    {
        InputReader input(descriptor);
        const unsigned char* block;
        std::size_t size;
        while (input.next(block, size)) {
            if (size == 0) {
                read = true;
                break;
            }
            const bool more = take(block, size);
            // Checked before `more`, so a taker that stopped on a block from a changing file still
            // counts as a failed read.
            if (!input.intact()) break;
            if (!more) {
                read = true;
                break;
            }
        }
        if (!read) {
            if (input.changed())
                run_events().changed_while_read(path);
            else
                run_events().not_read(path, errno);
        }
    }
    // Closed only after the reader's scope has ended.
    os_close(descriptor);
    return read;
}
