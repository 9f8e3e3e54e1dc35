/*
 * Makes one factory at the first call and gives that same object to tests and plug-in core, so
 * settings made through get() take effect there.
 */
#include "support/fake_factory.h"

#include <boost/make_shared.hpp>

namespace tirov_test {

namespace {
boost::shared_ptr<fake_factory> the_factory() {
    static const boost::shared_ptr<fake_factory> factory = boost::make_shared<fake_factory>();
    return factory;
}
}  // namespace

fake_factory& fake_factory::get() { return *the_factory(); }

}  // namespace tirov_test

PF::FactoryBasePtr getFactoryInstance() { return tirov_test::the_factory(); }
