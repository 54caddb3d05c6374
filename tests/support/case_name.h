#pragma once

#include <gtest/gtest.h>

#include <string>

// Names each case of a parameterised suite after its `name` field, so that
// a failure says which case it was:
//     INSTANTIATE_TEST_SUITE_P(Cases, Suite, testing::ValuesIn(cases), CaseName());
struct CaseName {
    template <typename Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const {
        return info.param.name;
    }
};
