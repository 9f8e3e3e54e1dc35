/*
 * Keeps script objects reachable for the host by storing them in per-area objects inside Duktape's
 * heap stash, which the garbage collector treats as live.
 */
#include "host/engine_stash.h"

namespace tirov_host {

namespace {

const char* area_name(stash_area area) {
    switch (area) {
        case stash_area::page_values: return "\xFF" "pageValues";
        case stash_area::proxies: return "\xFF" "proxies";
        case stash_area::timers: return "\xFF" "timers";
        // The literal is split because \x takes every hex digit that follows: unsplit, the "e"
        // would join the escape.
        case stash_area::elements: return "\xFF" "elements";
        case stash_area::handler: return "\xFF" "handler";
    }
    return "\xFF" "other";
}

}  // namespace

void push_stash_area(duk_context* ctx, stash_area area) {
    duk_push_heap_stash(ctx);
    if (!duk_get_prop_string(ctx, -1, area_name(area))) {
        // A failed lookup still pushes undefined, which must go before the new container is
        // pushed.
        duk_pop(ctx);
        duk_push_object(ctx);
        duk_dup_top(ctx);
        duk_put_prop_string(ctx, -3, area_name(area));
    }
    duk_remove(ctx, -2);
}

void stash_put(duk_context* ctx, stash_area area, uint32_t key) {
    push_stash_area(ctx, area);
    // The stack holds value, area; the store needs the value on top.
    duk_swap_top(ctx, -2);
    duk_put_prop_index(ctx, -2, key);
    duk_pop(ctx);
}

void stash_get(duk_context* ctx, stash_area area, uint32_t key) {
    push_stash_area(ctx, area);
    duk_get_prop_index(ctx, -1, key);
    duk_remove(ctx, -2);
}

void stash_remove(duk_context* ctx, stash_area area, uint32_t key) {
    push_stash_area(ctx, area);
    duk_del_prop_index(ctx, -1, key);
    duk_pop(ctx);
}

}  // namespace tirov_host
