/*
 * Translates values between the script engine's stack and NPVariants, and keeps track of who owns
 * the strings and object references involved. Towards the module, one conversion serves both
 * results, which the module comes to own, and call arguments, which are only lent and stay alive
 * in a call_arguments. Towards script, a lent value is pushed without taking anything from the
 * module, while a result also gives up its string block or reference. Objects are looked up in the
 * registry before use, and a bad one is reported as a breach.
 */
#include "host/value_bridge.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "host/browser.h"
#include "host/pointer_text.h"
#include "host/string_codec.h"

namespace tirov_host {

namespace {

// A key that begins with byte FF is a hidden symbol in Duktape, so page script cannot read or
// forge the pointer kept under it.
const char* const record_key = "\xFF" "record";

// "0".."2147483647" without leading zeros: a key browsers pass as an integer identifier.
bool array_index(const char* text, std::size_t length, int32_t* number) {
    // Ten digits at most keep the sum far inside int64_t, so the range check can wait until after
    // the loop. "0" and "17" pass; "017" and "2147483648" do not.
    if (length == 0 || length > 10 || (length > 1 && text[0] == '0')) return false;
    int64_t value = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    if (value > std::numeric_limits<int32_t>::max()) return false;
    *number = static_cast<int32_t>(value);
    return true;
}

}  // namespace

object_record* value_bridge::plugin_object_at(duk_idx_t index) {
    duk_context* ctx = m_browser.js();
    if (!duk_is_object(ctx, index)) return nullptr;
    duk_get_prop_string(ctx, index, record_key);  // hidden keys never reach a proxy's traps
    auto* record = static_cast<object_record*>(duk_get_pointer(ctx, -1));
    // The pop comes before the index is used again: a negative index would otherwise count from
    // the pushed value.
    duk_pop(ctx);
    // An object whose prototype chain holds a proxy finds the key too: only the proxy itself
    // stands for the plug-in object.
    if (record && record->script_object != duk_get_heapptr(ctx, index)) return nullptr;
    return record;
}

// With `owned`, strings are allocated for the module and objects gain a module reference; `keep`
// may then be null. Without it, `keep` must be set, and the result is valid only as long as `keep`
// lives.
void value_bridge::convert(duk_idx_t index, NPP npp, NPVariant* out, bool owned,
                           call_arguments* keep) {
    duk_context* ctx = m_browser.js();
    switch (duk_get_type(ctx, index)) {
        case DUK_TYPE_NULL:
            NULL_TO_NPVARIANT(*out);
            return;
        case DUK_TYPE_BOOLEAN:
            BOOLEAN_TO_NPVARIANT(duk_get_boolean(ctx, index), *out);
            return;
        case DUK_TYPE_NUMBER: {
            const double number = duk_get_number(ctx, index);
            // 3.0 becomes Int32 3, while 2147483648 and 0.5 stay Double. NaN fails the floor
            // comparison and the infinities fail the range. Negative zero stays a Double because
            // an int32_t would lose its sign.
            if (!m_browser.options().numbers_as_double && std::floor(number) == number &&
                number >= std::numeric_limits<int32_t>::min() &&
                number <= std::numeric_limits<int32_t>::max() &&
                !(number == 0 && std::signbit(number)))
                INT32_TO_NPVARIANT(static_cast<int32_t>(number), *out);
            else
                DOUBLE_TO_NPVARIANT(number, *out);
            return;
        }
        case DUK_TYPE_STRING: {
            // Duktape gives symbols the string type, so they have to be sorted out here; they
            // become Void.
            if (duk_is_symbol(ctx, index)) break;
            duk_size_t length = 0;
            const char* text = duk_get_lstring(ctx, index, &length);
            // Declared outside the branch because `text` may point into it until the copy below is
            // made.
            std::string converted;
            if (!js_is_plain(text, length)) {
                converted = js_to_utf8(text, length);
                text = converted.data();
                length = converted.size();
            }
            char* chars = nullptr;
            if (owned) {
                // The extra byte is for a terminator that the variant's length does not count. If
                // the allocation fails, the value becomes Void.
                chars = static_cast<char*>(m_browser.memory().allocate(length + 1));
                if (!chars) break;
                std::memcpy(chars, text, length);
                chars[length] = '\0';
            } else {
                // A deque does not move its elements when it grows at the end. In a vector, short
                // strings kept inside the string object would move and leave earlier variants
                // dangling.
                keep->m_strings.emplace_back(text, length);
                chars = &keep->m_strings.back()[0];
            }
            STRINGN_TO_NPVARIANT(chars, length, *out);
            return;
        }
        case DUK_TYPE_OBJECT: {
            const auto by = owned ? object_registry::holder::module : object_registry::holder::host;
            if (object_record* plugin = plugin_object_at(index)) {
                if (owned) m_browser.objects().retain(*plugin, by);  // lent: the proxy holds it
                OBJECT_TO_NPVARIANT(plugin->object, *out);
                return;
            }
            if (!duk_get_heapptr(ctx, index)) break;  // a light function: nothing to hold
            object_record& page = m_browser.pages().wrap(index, npp, by);
            // One entry per wrapped argument, so an object passed twice is also released twice.
            if (!owned) keep->m_held.push_back(&page);
            OBJECT_TO_NPVARIANT(page.object, *out);
            return;
        }
        default:
            break;
    }
    // Undefined, symbols, light functions and strings that could not be allocated all end here, so
    // `out` is set on every path.
    VOID_TO_NPVARIANT(*out);
}

void value_bridge::to_module(duk_idx_t index, NPP npp, NPVariant* out) {
    convert(index, npp, out, true, nullptr);
}

// Leaves exactly one value on the stack on every path and takes nothing from the module, which
// still owns its string or reference afterwards.
void value_bridge::push(const NPVariant& value, const std::string& call) {
    duk_context* ctx = m_browser.js();
    switch (value.type) {
        case NPVariantType_Null:
            duk_push_null(ctx);
            return;
        case NPVariantType_Bool:
            duk_push_boolean(ctx, value.value.boolValue);
            return;
        case NPVariantType_Int32:
            duk_push_int(ctx, value.value.intValue);
            return;
        case NPVariantType_Double:
            duk_push_number(ctx, value.value.doubleValue);
            return;
        case NPVariantType_String: {
            const NPString& s = value.value.stringValue;
            // An empty string is pushed without looking at its character pointer.
            if (s.UTF8Length == 0) {
                duk_push_lstring(ctx, "", 0);
            } else if (utf8_is_plain(s.UTF8Characters, s.UTF8Length)) {
                duk_push_lstring(ctx, s.UTF8Characters, s.UTF8Length);
            } else {
                const std::string text = utf8_to_js(s.UTF8Characters, s.UTF8Length);
                duk_push_lstring(ctx, text.data(), text.size());
            }
            return;
        }
        case NPVariantType_Object: {
            object_record* record = m_browser.objects().find(value.value.objectValue);
            if (!record) {
                m_browser.breaches().report(
                    call, std::string(m_browser.objects().was_deallocated(value.value.objectValue)
                                          ? "passes a deallocated NPObject "
                                          : "passes an unknown NPObject ") +
                              pointer_text(value.value.objectValue));
                break;
            }
            if (record->kind == object_kind::page) {
                m_browser.pages().push(*record);
            } else {
                // The proxy takes over a host reference, but a lent value brings none, so one is
                // added first. A page object needs no proxy: its own script value is pushed.
                m_browser.objects().retain(*record, object_registry::holder::host);
                m_browser.proxies().push_adopting(*record);
            }
            return;
        }
        default:
            break;
    }
    duk_push_undefined(ctx);
}

// Pushes one value like push, then settles ownership. Strings are freed, object references move
// from module to host, and other types own nothing.
void value_bridge::push_result(NPVariant& value, const std::string& call) {
    if (value.type == NPVariantType_String) {
        // The engine makes its own copy of the characters, so the push must come before the block
        // is freed.
        push(value, call);
        const void* chars = value.value.stringValue.UTF8Characters;
        if (chars && !m_browser.memory().free(const_cast<void*>(chars)))
            m_browser.breaches().report(call, "hands over a string " + pointer_text(chars) +
                                                  " not allocated with NPN_MemAlloc");
    } else if (value.type == NPVariantType_Object) {
        NPObject* object = value.value.objectValue;
        object_record* record = m_browser.objects().find(object);
        if (!record) {
            m_browser.breaches().report(call, std::string(m_browser.objects().was_deallocated(object)
                                                              ? "hands over a deallocated NPObject "
                                                              : "hands over an unknown NPObject ") +
                                                  pointer_text(object));
            duk_push_undefined(m_browser.js());
        } else if (!m_browser.objects().hand_over(*record, object_registry::holder::module,
                                                  object_registry::holder::host)) {
            m_browser.breaches().report(call, "hands over NPObject " + pointer_text(object) +
                                                  " without holding a reference to it");
            // No reference could be moved, so the object is treated as merely lent and push adds a
            // host reference of its own where a proxy needs one.
            push(value, call);
        } else if (record->kind == object_kind::page) {
            // Script receives the page's own value, so the reference just moved to the host has no
            // further use. It is released last because the push still reads the record.
            m_browser.pages().push(*record);
            m_browser.objects().release(*record, object_registry::holder::host);
        } else {
            // The reference moved by hand_over is the one the proxy adopts, so there is no retain
            // or release here.
            m_browser.proxies().push_adopting(*record);
        }
    } else {
        push(value, call);
    }
    // The contents have been given up, so the variant is emptied to stop the caller using or
    // releasing them again.
    VOID_TO_NPVARIANT(value);
}

// The number 17 and the string "17" yield the same integer identifier. Nothing on the stack is
// converted: a number that is not an array index, such as 1.5, has no string form here and gives
// null.
NPIdentifier value_bridge::key_identifier(duk_idx_t index) {
    duk_context* ctx = m_browser.js();
    if (duk_is_symbol(ctx, index)) return nullptr;
    if (duk_is_number(ctx, index)) {
        const double number = duk_get_number(ctx, index);
        if (number >= 0 && number <= std::numeric_limits<int32_t>::max() &&
            std::floor(number) == number)
            return m_browser.ids().int_id(static_cast<int32_t>(number));
    }
    duk_size_t length = 0;
    const char* text = duk_get_lstring(ctx, index, &length);
    if (!text) return nullptr;
    int32_t number = 0;
    // This test comes before the string identifiers, so an index written as text never gets a
    // second, string identity.
    if (array_index(text, length, &number)) return m_browser.ids().int_id(number);
    if (js_is_plain(text, length)) return m_browser.ids().string_id(std::string(text, length));
    return m_browser.ids().string_id(js_to_utf8(text, length));
}

void value_bridge::push_key(const identifier& id) {
    if (id.is_string)
        duk_push_lstring(m_browser.js(), id.js_key.data(), id.js_key.size());
    else
        duk_push_int(m_browser.js(), id.number);
}

// Drops the host references taken for page objects, so the arguments must outlive the call that
// uses them.
call_arguments::~call_arguments() {
    for (object_record* record : m_held)
        m_browser.objects().release(*record, object_registry::holder::host);
}

// The slot is added first and filled in place; convert touches only the string and held lists, so
// its address holds. A later add may move the array, so take data() after the last one.
void call_arguments::add(duk_idx_t index) {
    m_values.emplace_back();
    m_browser.values().convert(index, m_npp, &m_values.back(), false, this);
}

}  // namespace tirov_host
