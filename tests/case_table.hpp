// Tables of cases for value-parameterized tests: every row is a struct
// whose `name` ends its test's name (Suite.Test/Name), so that a row can be
// run, or skipped, on its own.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

// The first member of every row.
struct Row {
    const char* name;
};

// A failure message shows its row by name.
inline std::ostream& operator<<(std::ostream& out, const Row& row) {
    return out << row.name;
}

struct RowName {
    template <class Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const {
        return info.param.name;
    }
};
