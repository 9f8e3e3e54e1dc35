#pragma once

#include <cstdint>

#include <duktape.h>

namespace tirov_host {

// Containers in the engine's heap stash that keep script objects alive for the host, each
// under a numeric key: page values handed to the module, proxies of plug-in objects, timer
// callbacks, element objects.
enum class stash_area { page_values, proxies, timers, elements, handler };

// Pushes the container of an area (made on first use).
void push_stash_area(duk_context* ctx, stash_area area);
// Stores the value on top of the stack under `key` (and pops it).
void stash_put(duk_context* ctx, stash_area area, uint32_t key);
// Pushes the value under `key` (undefined when none).
void stash_get(duk_context* ctx, stash_area area, uint32_t key);
void stash_remove(duk_context* ctx, stash_area area, uint32_t key);

}  // namespace tirov_host
