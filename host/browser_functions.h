#pragma once

#include "npapi/npapi_functions.h"

namespace tirov_host {

// The browser's function table with every entry of this interface version filled. Each entry
// checks the boundary before it serves: the calling thread, the instance it names, the objects,
// identifiers and memory it is handed; each breach is reported with the entry's name. An entry
// called off the main thread is served only where that cannot disturb the page (memory and
// identifiers); the cross-thread slot reports its use and still delivers the call on the main
// loop.
NPNetscapeFuncs browser_functions();

}  // namespace tirov_host
