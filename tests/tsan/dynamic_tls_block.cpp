// A module whose thread_local block glibc allocates with malloc(48) on each thread's first use
// once it is loaded with dlopen (dynamic_tls.cpp). 48 bytes, an odd multiple of 16: chunks of its
// size start at every 16-byte offset of a page, 16 bytes past a page boundary among them.
alignas(16) thread_local char block[48];

extern "C" __attribute__((visibility("default"))) char* tirov_tls_block() {
    ++block[0];
    return block;
}
