#include "loader/loaded_image.h"

#include <dlfcn.h>

namespace tirov {
namespace platform {

namespace {

const char here = 0;  // an address inside this image

}  // namespace

bool loaded_image::keep(const void* address) {
    Dl_info info;
    if (!address || !dladdr(address, &info) || !info.dli_fname || !*info.dli_fname) return false;
    // Finds the loaded image by the name it was loaded by, without loading anything; the flag
    // stays with the image once the reference taken here is given back.
    void* handle = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
    if (!handle) return false;
    dlclose(handle);
    return true;
}

bool loaded_image::keep_here() {
    return keep(&here);
}

loaded_image::reference::reference() : m_handle(nullptr) {
    Dl_info info;
    if (!dladdr(&here, &info) || !info.dli_fname || !*info.dli_fname) return;
    m_handle = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
}

loaded_image::reference::~reference() {
    if (m_handle) dlclose(m_handle);
}

}  // namespace platform
}  // namespace tirov
