/*
 * Starts the module against the fake browser before each test, shuts it down and looks for
 * leftovers afterwards, and turns a test's params into the C arrays that NPP_New takes.
 */
#include "module_fixture.h"

#include "NpapiCore/NpapiPluginModule.h"

namespace module_test {

void module_fixture::SetUp() {
    test_factory::get().reset();
    funcs.size = sizeof funcs;
    ASSERT_EQ(NP_GetEntryPoints(&funcs), NPERR_NO_ERROR);
    ASSERT_EQ(NP_Initialize(&browser.table), NPERR_NO_ERROR);
}

void module_fixture::TearDown() {
    EXPECT_EQ(NP_Shutdown(), NPERR_NO_ERROR);
    EXPECT_EQ(PF::Npapi::NpapiPluginModule::liveModules(), 0);
    EXPECT_TRUE(browser.objects.empty()) << browser.objects.size() << " object(s) left";
}

NPError module_fixture::create(NPP_t& npp, const params& given) {
    std::vector<std::string> names;
    std::vector<std::string> values;
    for (const auto& param : given) {
        names.push_back(param.first);
        values.push_back(param.second);
    }
    // The pointers are taken only once both vectors of strings are complete, since a growing
    // vector moves its strings and could leave earlier pointers dangling.
    std::vector<char*> argn;
    std::vector<char*> argv;
    for (std::size_t i = 0; i < given.size(); ++i) {
        argn.push_back(&names[i][0]);
        argv.push_back(&values[i][0]);
    }
    char mime[] = "application/x-dunvik-tirov";
    return funcs.newp(mime, &npp, NP_EMBED, static_cast<int16_t>(argn.size()), argn.data(),
                      argv.data(), nullptr);
}

}  // namespace module_test
