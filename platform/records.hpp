// How a record travels between a folder run and its workers, on both
// systems: its length in four bytes, in the machine's own order (both ends
// are this program on this machine), then its bytes.
#pragma once

#include <string>

// The bytes to send for `record`.
std::string framed_record(const std::string& record);
