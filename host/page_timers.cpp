/*
 * Keeps the page's timers in a map by id and a set ordered by due time, with callback and
 * arguments as an array in the engine's stash under the same id. Setting a timer fills all three
 * and arms one main-loop source for the front of the set. When it fires, the due ids run one after
 * another and the source is armed again. Clearing a timer takes it out of all three places, so a
 * callback can clear one that is due in the same wake-up.
 */
#include "host/page_timers.h"

#include <algorithm>
#include <cmath>
#include <vector>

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
    // Checked before an id is taken or a value stored, as duk_throw does not return.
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
    // The delay at index 1 is left out: setTimeout(f, 50, a, b) stores [f, a, b].
    for (duk_idx_t i = 2; i < count; ++i) {
        duk_dup(ctx, i);
        duk_put_prop_index(ctx, -2, static_cast<duk_uarridx_t>(i - 1));
    }
    stash_put(ctx, stash_area::timers, id);

    const auto interval = static_cast<unsigned>(std::floor(delay));
    const int64_t due = monotonic_microseconds() + int64_t(interval) * 1000;
    m_timers[id] = timer{due, interval, repeat};
    m_queue.emplace(due, id);
    arm();
    duk_push_uint(ctx, id);
    return 1;
}

void page_timers::arm() {
    if (m_queue.empty()) {
        m_wakeup.reset();
        return;
    }
    const int64_t wait = m_queue.begin()->first - monotonic_microseconds();
    // Rounded up so the source does not fire before the timer is due: 1500 microseconds become 2
    // ms. An overdue timer gives 0.
    const auto wait_ms = static_cast<unsigned>(wait > 0 ? (wait + 999) / 1000 : 0);
    m_wakeup = std::make_unique<timeout_source>(wait_ms, [this] {
        wake_up();
        return false;  // arm() made the next wake-up
    });
}

void page_timers::wake_up() {
    try {
        // What is due now, in order; timers set by these callbacks wait for a later wake-up.
        const int64_t now = monotonic_microseconds();
        std::vector<uint32_t> due;
        for (const auto& entry : m_queue) {
            if (entry.first > now) break;
            due.push_back(entry.second);
        }
        for (uint32_t id : due) {
            const auto found = m_timers.find(id);
            if (found == m_timers.end()) continue;  // cleared by an earlier callback
            // The set finds its entry by the old due time, so this comes before `due` changes.
            m_queue.erase({found->second.due, id});
            if (found->second.repeat) {
                // Counted from this wake-up, so periods missed while the loop was busy are
                // dropped. Queued again before it runs, so clearInterval from its own callback
                // finds it.
                found->second.due = now + std::max(1u, found->second.interval_ms) * int64_t(1000);
                m_queue.emplace(found->second.due, id);
            }
            run(id);
        }
    } catch (const std::exception& e) {
        // An exception ends this round; due timers not reached are still queued, and arm() wakes
        // for them with a wait of 0.
        m_browser.output().err_line(std::string("tirov_host: timer failed: ") + e.what());
    }
    arm();
}

int page_timers::cancel(duk_context* ctx) {
    // A missing or non-number id becomes 0, and ids start at 1.
    const auto id = static_cast<uint32_t>(duk_get_uint_default(ctx, 0, 0));
    const auto found = m_timers.find(id);
    if (found == m_timers.end()) return 0;
    m_queue.erase({found->second.due, id});
    m_timers.erase(found);
    stash_remove(ctx, stash_area::timers, id);
    return 0;
}

void page_timers::run(uint32_t id) {
    duk_context* ctx = m_browser.js();
    duk_stack_guard guard(ctx);
    // The array stays on the stack, so callback and arguments outlive their removal from the
    // stash, here or by a clearInterval during the call.
    stash_get(ctx, stash_area::timers, id);
    if (!m_timers.at(id).repeat) {  // gone before it runs: clearTimeout of itself does nothing
        stash_remove(ctx, stash_area::timers, id);
        m_timers.erase(id);
    }
    const duk_idx_t entry = duk_get_top_index(ctx);
    duk_get_prop_index(ctx, entry, 0);
    if (duk_is_string(ctx, -1)) {
        duk_size_t length = 0;
        const char* text = duk_get_lstring(ctx, -1, &length);
        m_browser.scripts().run(std::string(text, length), "setTimeout", 1);
    } else {
        // [f, a, b] has length 3: count is 2, and the stack ends with f, a, b for the call.
        const auto count = static_cast<duk_idx_t>(duk_get_length(ctx, entry)) - 1;
        for (duk_idx_t i = 1; i <= count; ++i)
            duk_get_prop_index(ctx, entry, static_cast<duk_uarridx_t>(i));
        m_browser.scripts().call(count, "in a timer");
    }
}

void page_timers::clear_all() {
    // m_next_id keeps counting, so an id from before does not name a later timer.
    m_timers.clear();
    m_queue.clear();
    m_wakeup.reset();
    duk_context* ctx = m_browser.js();
    duk_push_heap_stash(ctx);
    duk_del_prop_string(ctx, -1, "\xFF" "timers");
    duk_pop(ctx);
}

}  // namespace tirov_host
