#include "NpapiCore/NPObjectAPIRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/make_shared.hpp>
#include <vector>

#include "NpapiCore/NPObjectAPI.h"
#include "bridge_fixture.h"

namespace bridge_test {
namespace {

using PF::Npapi::NPObjectAPI;
using PF::Npapi::NPObjectAPIPtr;

class handle_registry : public bridge_fixture {};

// A page makes handles all the time (every object argument): the list forgets those that have
// gone, so it stays within twice the handles alive; releaseAll gives back the objects of those
// alive, once.
TEST_F(handle_registry, keeps_track_of_the_handles_alive_and_releases_them) {
    NPObject* window = host()->windowObject()->getNPObject();
    const uint32_t before = references(window);
    PF::Npapi::NPObjectAPIRegistry registry;
    std::vector<NPObjectAPIPtr> kept;
    for (int i = 0; i < 2000; ++i) {
        const NPObjectAPIPtr handle = boost::make_shared<NPObjectAPI>(window, host());
        registry.add(handle);
        if (i % 10 == 0) kept.push_back(handle);
        ASSERT_LE(registry.size(), std::max<std::size_t>(64, 2 * kept.size())) << i;
    }
    EXPECT_EQ(references(window), before + kept.size());

    registry.releaseAll();
    EXPECT_EQ(registry.size(), 0u);
    EXPECT_EQ(references(window), before);
    for (const NPObjectAPIPtr& handle : kept) EXPECT_EQ(handle->getNPObject(), nullptr);
    kept.clear();
    EXPECT_EQ(references(window), before);
}

}  // namespace
}  // namespace bridge_test
