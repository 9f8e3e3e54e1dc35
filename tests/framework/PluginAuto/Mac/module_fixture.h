#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "module_doubles.h"

namespace module_test {

// The module started as a browser starts it (NP_GetEntryPoints, NP_Initialize with the fake
// browser's table) and shut down after the test, which then must have left no module and no
// browser object behind.
class module_fixture : public ::testing::Test {
protected:
    typedef std::vector<std::pair<std::string, std::string>> params;

    void SetUp() override;
    void TearDown() override;

    // NPP_New for `npp` with these <param> pairs.
    NPError create(NPP_t& npp, const params& given = params());
    NPError destroy(NPP_t& npp) { return funcs.destroy(&npp, nullptr); }

    fake_browser browser;
    NPPluginFuncs funcs{};
};

}  // namespace module_test
