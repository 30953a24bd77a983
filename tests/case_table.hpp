// Tables of cases for value-parameterized tests: every row is a struct
// whose `name` ends its test's name (Suite.Test/Name), so that a row can be
// run, or skipped, on its own.
#pragma once

#include <gtest/gtest.h>

#include <string>

struct RowName {
    template <class Row>
    std::string operator()(const testing::TestParamInfo<Row>& info) const {
        return info.param.name;
    }
};
