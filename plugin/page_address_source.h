#pragma once

#include <string>

namespace tirov {

// A browser host that can read the address of its page (the window's location).
class page_address_source {
public:
    virtual ~page_address_source() {}
    // Main thread: the page's address as the window's location holds it, query and fragment
    // included. Throws when the page has no window or location.
    virtual std::string page_address() = 0;
};

}  // namespace tirov
