// How a pass over the input ended.  A pass only moves bytes between two
// descriptors; the run that started it turns a failure into a message,
// with the reason still in errno.
#pragma once

enum class PassOutcome {
    done,
    read_failed,
    input_changed,  // the input changed length while it was read
    input_invalid,  // the input is not in the encoding it should be in
    write_failed,
};
