// An input read whole, block by block, for the reports that look at all of
// a file (the statistics, the code page detector).
#pragma once

#include <cstddef>
#include <functional>
#include <string>

// Takes a block; false when it has seen enough and the rest need not be
// read.
using BlockTaker = std::function<bool(const unsigned char* data,
                                      std::size_t size)>;

// Reads `path` ("-" for standard input) from its start to its end, or
// until `take` has seen enough, and closes it.  False if it could not be
// opened or read or changed while it was read, each told to the run's
// events; no block of a file found cut is taken as whole.
bool read_whole_input(const std::string& path, const BlockTaker& take);
