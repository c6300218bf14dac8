// Parametrised tests whose cases carry a `name`: that name is the test's. (Each case struct
// also has a PrintTo, so that gtest prints the case by its name instead of as bytes.)
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace morvala::fixtures {

// For INSTANTIATE_TEST_SUITE_P.
struct CaseName {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return info.param.name;
    }
};

}  // namespace morvala::fixtures
