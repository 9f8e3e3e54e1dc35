#include "host/page_timers.h"

#include <cmath>

#include "host/browser.h"
#include "host/engine_stash.h"

namespace tirov_host {

namespace {

duk_ret_t set_timeout(duk_context* ctx) { return browser::current().timers().schedule(ctx, false); }
duk_ret_t set_interval(duk_context* ctx) { return browser::current().timers().schedule(ctx, true); }
duk_ret_t clear_timer(duk_context* ctx) { return browser::current().timers().cancel(ctx); }

}  // namespace

void page_timers::install(duk_context* ctx) {
    const struct {
        const char* name;
        duk_c_function function;
    } functions[] = {{"setTimeout", set_timeout},
                     {"setInterval", set_interval},
                     {"clearTimeout", clear_timer},
                     {"clearInterval", clear_timer}};
    for (const auto& f : functions) {
        duk_push_c_function(ctx, f.function, DUK_VARARGS);
        duk_put_prop_string(ctx, -2, f.name);
    }
}

int page_timers::schedule(duk_context* ctx, bool repeat) {
    const duk_idx_t count = duk_get_top(ctx);
    if (count < 1 || !(duk_is_callable(ctx, 0) || duk_is_string(ctx, 0))) {
        duk_push_error_object(ctx, DUK_ERR_TYPE_ERROR, "a timer needs a function or a text");
        return duk_throw(ctx);
    }
    double delay = count > 1 ? duk_get_number_default(ctx, 1, 0) : 0;
    if (!(delay >= 0) || delay > 2147483647.0) delay = 0;  // NaN and negatives as browsers do
    const uint32_t id = m_next_id++;

    // [callback, arguments after the delay...] waits in the stash.
    duk_push_array(ctx);
    duk_dup(ctx, 0);
    duk_put_prop_index(ctx, -2, 0);
    for (duk_idx_t i = 2; i < count; ++i) {
        duk_dup(ctx, i);
        duk_put_prop_index(ctx, -2, static_cast<duk_uarridx_t>(i - 1));
    }
    stash_put(ctx, stash_area::timers, id);

    m_timers[id] = std::make_unique<timeout_source>(
        static_cast<unsigned>(std::floor(delay)), [this, id, repeat] { return fire(id, repeat); });
    duk_push_uint(ctx, id);
    return 1;
}

int page_timers::cancel(duk_context* ctx) {
    const auto id = static_cast<uint32_t>(duk_get_uint_default(ctx, 0, 0));
    if (m_timers.erase(id)) stash_remove(ctx, stash_area::timers, id);
    return 0;
}

bool page_timers::fire(uint32_t id, bool repeat) {
    try {
        duk_context* ctx = m_browser.js();
        duk_stack_guard guard(ctx);
        stash_get(ctx, stash_area::timers, id);
        if (!repeat) {  // gone before it runs: clearTimeout of itself does nothing
            stash_remove(ctx, stash_area::timers, id);
            m_timers.erase(id);  // the source may go from inside its own tick
        }
        const duk_idx_t entry = duk_get_top_index(ctx);
        duk_get_prop_index(ctx, entry, 0);
        if (duk_is_string(ctx, -1)) {
            duk_size_t length = 0;
            const char* text = duk_get_lstring(ctx, -1, &length);
            m_browser.scripts().run(std::string(text, length), "setTimeout", 1);
        } else {
            const auto count = static_cast<duk_idx_t>(duk_get_length(ctx, entry)) - 1;
            for (duk_idx_t i = 1; i <= count; ++i)
                duk_get_prop_index(ctx, entry, static_cast<duk_uarridx_t>(i));
            m_browser.scripts().call(count, "in a timer");
        }
    } catch (const std::exception& e) {
        m_browser.output().err_line(std::string("tirov_host: timer failed: ") + e.what());
    }
    return repeat && m_timers.count(id) != 0;
}

void page_timers::clear_all() {
    m_timers.clear();
    duk_context* ctx = m_browser.js();
    duk_push_heap_stash(ctx);
    duk_del_prop_string(ctx, -1, "\xFF" "timers");
    duk_pop(ctx);
}

}  // namespace tirov_host
