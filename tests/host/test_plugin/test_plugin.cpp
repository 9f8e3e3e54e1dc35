// The host's own test plug-in: a small module with one scriptable object, "tester", whose
// members drive every road through the host (values both ways, calls into page script,
// evaluation, timers, identifiers, the window's services). A <param name="mode"> makes it break
// one rule of the interface on purpose, so the host's checks can be proven one by one ("crash"
// ends the process by SIGSEGV, for the runners' backtraces). Its stream part asks the host for
// URLs and tells the page every stream call it gets.
#include <glib.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "npapi/npapi_functions.h"

namespace {

NPNetscapeFuncs g_browser;  // the browser's table, as far as its size covers

// The state of one instance, made in npp_new and reached through npp->pdata until npp_destroy
// deletes it. The module holds one reference each on scriptable, remembered and helper when they
// are set, and owns stored_value; npp_destroy gives them all back.
struct instance_data {
    NPP npp = nullptr;
    std::string mode = "good";
    NPObject* scriptable = nullptr;
    NPObject* remembered = nullptr;  // a page callback kept by remember()
    NPObject* helper = nullptr;      // the page helper installHelper() evaluated
    NPObject* stored = nullptr;      // an object assigned to `stored`
    // Zeroed to begin with, which is the void type, so releasing it before the first assignment
    // does nothing.
    NPVariant stored_value{};        // the value assigned to `stored`
    // Set by deliver() and read by the page as asyncDelivered.
    bool async_delivered = false;
    std::string models;
    // How often the page has read `counter`; the getter raises it before answering, so the first
    // read gives 1.
    int reads = 0;
    NPStream* seek_stream = nullptr;  // the open stream of the last "seek" fetch
};

// One URL request of fetch(): what to do with its stream and whom to tell.
struct stream_request {
    // fetch() creates the request and passes it as notify data. npp_new_stream puts it in the
    // stream's pdata for the later stream calls. npp_url_notify deletes it, or fetch() itself when
    // the browser refuses the request.
    NPP npp;
    std::string mode;    // "normal", "seek", "file", "close", "post"
    NPObject* on_event;  // the page function told of every stream call
    // Keeps mode "close" to a single destroystream call, should another write arrive.
    bool closed = false;
};

// --- small helpers ---

NPIdentifier id(const char* name) { return g_browser.getstringidentifier(name); }

// Gives an index as decimal text, so index 3 and the name "3" both come back as "3"; callers that
// must tell them apart ask identifierisstring first. The browser allocates the UTF-8 text for the
// caller, hence the copy and the memfree.
std::string name_of(NPIdentifier name) {
    if (!g_browser.identifierisstring(name)) return std::to_string(g_browser.intfromidentifier(name));
    NPUTF8* text = g_browser.utf8fromidentifier(name);
    std::string copy = text ? text : "";
    g_browser.memfree(text);
    return copy;
}

// The block must come from memalloc, because whoever receives the result frees it through the
// browser. The terminating zero lies outside the stated length: "ok" takes three bytes and is
// passed with length 2.
void set_string(NPVariant* result, const std::string& text) {
    auto* chars = static_cast<char*>(g_browser.memalloc(static_cast<uint32_t>(text.size() + 1)));
    std::memcpy(chars, text.data(), text.size());
    chars[text.size()] = '\0';
    STRINGN_TO_NPVARIANT(chars, text.size(), *result);
}

// Builds the string from pointer and length, since an NPString need not end in a zero and may
// contain one. Other types give an empty string.
std::string string_of(const NPVariant& value) {
    if (!NPVARIANT_IS_STRING(value)) return "";
    return std::string(value.value.stringValue.UTF8Characters, value.value.stringValue.UTF8Length);
}

// The browser may pass a JavaScript number as either an int32 or a double, so both are accepted.
// Anything else counts as 0; strings are not parsed.
double number_of(const NPVariant& value) {
    if (NPVARIANT_IS_INT32(value)) return value.value.intValue;
    if (NPVARIANT_IS_DOUBLE(value)) return value.value.doubleValue;
    return 0;
}

// Whole numbers go out as int32, the rest as double: 5.0 becomes the integer 5, 2.5 stays a
// double. The strict bound sends 2147483647 and beyond as doubles, so the cast can't overflow;
// infinity fails the bound and NaN fails the floor comparison.
void set_number(NPVariant* result, double number) {
    if (std::floor(number) == number && std::fabs(number) < 2147483647.0)
        INT32_TO_NPVARIANT(static_cast<int32_t>(number), *result);
    else
        DOUBLE_TO_NPVARIANT(number, *result);
}

// A copy the module owns: a string in its own block, an object with its own reference.
void copy_value(const NPVariant& from, NPVariant* to) {
    if (NPVARIANT_IS_STRING(from)) {
        set_string(to, string_of(from));
    } else {
        *to = from;
        if (NPVARIANT_IS_OBJECT(from)) g_browser.retainobject(from.value.objectValue);
    }
}

// An int32 selects an index identifier and other values go through their text, so get(obj, 3) and
// get(obj, "3") ask for two different identifiers. The text passes as a C string and ends at its
// first zero byte.
NPIdentifier key_of(const NPVariant& value) {
    if (NPVARIANT_IS_INT32(value)) return g_browser.getintidentifier(value.value.intValue);
    return id(string_of(value).c_str());
}

// The list follows the order of NPVariantType, whose values run from 0 for void to 6 for object;
// the bound keeps an unknown type from indexing past the end.
const char* type_name(const NPVariant& value) {
    static const char* const names[] = {"Void", "Null", "Bool", "Int32", "Double", "String", "Object"};
    return value.type <= NPVariantType_Object ? names[value.type] : "?";
}

// npp must not be null. The answer is null once npp_destroy has cleared pdata, so code that can
// run that late has to check it.
instance_data* data_of(NPP npp) { return static_cast<instance_data*>(npp->pdata); }

// --- a function object: `twice` (read as a property, then called: invokeDefault) ---

bool twice_call(NPObject*, const NPVariant* args, uint32_t count, NPVariant* result) {
    set_number(result, 2 * (count ? number_of(args[0]) : 0));
    return true;
}

// Only the invokeDefault slot is filled, which makes the object callable as a function. With no
// allocate or deallocate function, the browser creates and frees the plain NPObject itself.
NPClass g_twice_class = {NP_CLASS_STRUCT_VERSION, nullptr, nullptr, nullptr, nullptr, nullptr,
                         twice_call, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// (text[, answer]): sets the exception `text` on `object` and answers `answer` (default false).
bool raise_and_answer(NPObject* object, const NPVariant* args, uint32_t count) {
    // The temporary string lives until the call returns, which is long enough for the pointer
    // passed here. An `answer` of true lets a call report success with an exception already set.
    g_browser.setexception(object, count ? string_of(args[0]).c_str() : "failed");
    return count > 1 && NPVARIANT_IS_BOOLEAN(args[1]) && args[1].value.boolValue;
}

// --- a function object that fails: `failing` (called, or used with new) ---

bool failing_call(NPObject* object, const NPVariant* args, uint32_t count, NPVariant*) {
    return raise_and_answer(object, args, count);
}

NPClass g_failing_class = {NP_CLASS_STRUCT_VERSION, nullptr, nullptr, nullptr, nullptr, nullptr,
                           failing_call, nullptr, nullptr, nullptr, nullptr, nullptr,
                           failing_call};

// --- the scriptable object "tester" ---

struct tester_object : NPObject {
    instance_data* data;
    NPObject* twice;
};

// Called by the browser from within createobject, which then fills in the class and a reference
// count of 1. The instance data is looked up through npp, so npp->pdata has to be set before a
// tester is created.
NPObject* tester_allocate(NPP npp, NPClass*) {
    auto* object = new tester_object();
    object->data = npp ? data_of(npp) : nullptr;
    object->twice = nullptr;
    return object;
}

// Runs when the last reference goes, possibly after the instance is gone, so it uses only the
// object's own fields. The delete matches the new in tester_allocate, and the cast gives it the
// full type.
void tester_deallocate(NPObject* object) {
    auto* tester = static_cast<tester_object*>(object);
    if (tester->twice) g_browser.releaseobject(tester->twice);
    delete tester;
}

// The page can hold the tester longer than the instance lives. Clearing the pointer makes later
// invoke, get and set calls answer false instead of reaching instance data that npp_destroy has
// deleted.
void tester_invalidate(NPObject* object) { static_cast<tester_object*>(object)->data = nullptr; }

typedef std::function<bool(instance_data&, const NPVariant*, uint32_t, NPVariant*)> method;

// Runs the function that later() kept, once. The data is missing if the instance is already gone,
// and the function is missing if an earlier timer has used it up; both end the call quietly.
void timer_fired(NPP npp, uint32_t timer) {
    instance_data* data = data_of(npp);
    (void)timer;
    if (!data || !data->remembered) return;
    // Taken first: the page may destroy the instance, and its data, during the call.
    NPObject* callback = data->remembered;
    // Clearing the field moves the reference to the local variable, so npp_destroy can't release
    // it a second time if it runs during the call. After the call only the locals are used.
    data->remembered = nullptr;
    NPVariant result;
    // The result holds a value to release only if the call succeeded.
    if (g_browser.invokeDefault(npp, callback, nullptr, 0, &result))
        g_browser.releasevariantvalue(&result);
    g_browser.releaseobject(callback);
}

// The table is built on first use and kept for the life of the process. Each entry gets the
// instance, the arguments, their count and the result to fill; answering false reports a failed
// call to the browser. tester_has_method and tester_invoke both look names up here, so a new entry
// needs no other registration.
const std::map<std::string, method>& methods() {
    static const std::map<std::string, method> table = {
        {"echo", [](instance_data&, const NPVariant* a, uint32_t n, NPVariant* r) {
             // The arguments belong to the caller, which releases them after the call, so the
             // answer has to be a copy with its own string block or object reference.
             if (n) copy_value(a[0], r);
             return true;
         }},
        {"typeOf", [](instance_data&, const NPVariant* a, uint32_t n, NPVariant* r) {
             set_string(r, n ? type_name(a[0]) : "none");
             return true;
         }},
        {"add", [](instance_data&, const NPVariant* a, uint32_t n, NPVariant* r) {
             // Missing arguments count as 0, and the result picks its own type: 2 and 3 give the
             // int32 5, while 2.5 and 1 give the double 3.5.
             set_number(r, (n > 0 ? number_of(a[0]) : 0) + (n > 1 ? number_of(a[1]) : 0));
             return true;
         }},
        {"length", [](instance_data&, const NPVariant* a, uint32_t n, NPVariant* r) {
             // For a string this is the length in UTF-8 bytes, not characters: "grüße" has five
             // letters and gives 7.
             set_number(r, n && NPVARIANT_IS_STRING(a[0]) ? a[0].value.stringValue.UTF8Length : -1);
             return true;
         }},
        // call(fn, args...): the page function through NPN_InvokeDefault.
        {"call", [](instance_data& d, const NPVariant* a, uint32_t n, NPVariant* r) {
             // The checks run left to right, so n - 1 is reached only with at least one argument
             // and can't wrap around. The browser writes straight into r, and what it puts there
             // passes to the caller without a copy.
             return n && NPVARIANT_IS_OBJECT(a[0]) &&
                    g_browser.invokeDefault(d.npp, a[0].value.objectValue, a + 1, n - 1, r);
         }},
        // callMethod(obj, name, args...): NPN_Invoke.
        {"callMethod", [](instance_data& d, const NPVariant* a, uint32_t n, NPVariant* r) {
             return n > 1 && NPVARIANT_IS_OBJECT(a[0]) &&
                    g_browser.invoke(d.npp, a[0].value.objectValue, key_of(a[1]), a + 2, n - 2, r);
         }},
        {"construct", [](instance_data& d, const NPVariant* a, uint32_t n, NPVariant* r) {
             return n && NPVARIANT_IS_OBJECT(a[0]) &&
                    g_browser.construct(d.npp, a[0].value.objectValue, a + 1, n - 1, r);
         }},
        {"get", [](instance_data& d, const NPVariant* a, uint32_t n, NPVariant* r) {
             return n > 1 && NPVARIANT_IS_OBJECT(a[0]) &&
                    g_browser.getproperty(d.npp, a[0].value.objectValue, key_of(a[1]), r);
         }},
        {"set", [](instance_data& d, const NPVariant* a, uint32_t n, NPVariant* r) {
             // Failure is answered as false rather than as a failed call, so the page gets a value
             // to compare and no exception. has, hasMethod and remove work the same way.
             BOOLEAN_TO_NPVARIANT(n > 2 && NPVARIANT_IS_OBJECT(a[0]) &&
                                      g_browser.setproperty(d.npp, a[0].value.objectValue,
                                                            key_of(a[1]), &a[2]),
                                  *r);
             return true;
         }},
        {"has", [](instance_data& d, const NPVariant* a, uint32_t n, NPVariant* r) {
             BOOLEAN_TO_NPVARIANT(n > 1 && NPVARIANT_IS_OBJECT(a[0]) &&
                                      g_browser.hasproperty(d.npp, a[0].value.objectValue, key_of(a[1])),
                                  *r);
             return true;
         }},
        {"hasMethod", [](instance_data& d, const NPVariant* a, uint32_t n, NPVariant* r) {
             BOOLEAN_TO_NPVARIANT(n > 1 && NPVARIANT_IS_OBJECT(a[0]) &&
                                      g_browser.hasmethod(d.npp, a[0].value.objectValue, key_of(a[1])),
                                  *r);
             return true;
         }},
        {"remove", [](instance_data& d, const NPVariant* a, uint32_t n, NPVariant* r) {
             BOOLEAN_TO_NPVARIANT(n > 1 && NPVARIANT_IS_OBJECT(a[0]) &&
                                      g_browser.removeproperty(d.npp, a[0].value.objectValue, key_of(a[1])),
                                  *r);
             return true;
         }},
        // keys(obj): NPN_Enumerate, the names joined with ",".
        {"keys", [](instance_data& d, const NPVariant* a, uint32_t n, NPVariant* r) {
             NPIdentifier* names = nullptr;
             uint32_t count = 0;
             // The enumerate entry is null when the browser's table is too short to include it, so
             // it is tested before use.
             if (!n || !NPVARIANT_IS_OBJECT(a[0]) || !g_browser.enumerate ||
                 !g_browser.enumerate(d.npp, a[0].value.objectValue, &names, &count))
                 return false;
             std::string joined;
             for (uint32_t i = 0; i < count; ++i) joined += (i ? "," : "") + name_of(names[i]);
             // Only the array is freed. Identifiers belong to the browser and stay valid, and
             // name_of has already freed each text.
             g_browser.memfree(names);
             set_string(r, joined);
             return true;
         }},
        {"evaluate", [](instance_data& d, const NPVariant* a, uint32_t n, NPVariant* r) {
             NPObject* window = nullptr;
             // getvalue hands out the window with a reference for the caller, which is given back
             // below whether or not the script ran.
             if (!n || g_browser.getvalue(d.npp, NPNVWindowNPObject, &window) != NPERR_NO_ERROR)
                 return false;
             NPString script = a[0].value.stringValue;
             const bool ran = g_browser.evaluate(d.npp, window, &script, r);
             g_browser.releaseobject(window);
             return ran;
         }},
        // installHelper(id): the page helper for delayed calls, defined by evaluation; the
        // function it evaluates to is kept.
        {"installHelper", [](instance_data& d, const NPVariant* a, uint32_t n, NPVariant* r) {
             // An id of 7 gives the name __PF_CALL_7, and without an argument the name ends in 0.
             const std::string name = "__PF_CALL_" + (n ? std::to_string(static_cast<long>(number_of(a[0]))) : std::string("0"));
             // The script is an assignment, and its value is the function assigned; that is how
             // evaluation returns the helper itself. The function tells its two forms apart by
             // argument count: three arguments call f, four call the method fname of f.
             const std::string text = "window." + name + " = function(delay, f, args, fname) {   if (arguments.length == 3)       return setTimeout(function() { f.apply(null, args); }, delay);   else       return setTimeout(function() { f[fname].apply(f, args); }, delay);};";
             NPObject* window = nullptr;
             if (g_browser.getvalue(d.npp, NPNVWindowNPObject, &window) != NPERR_NO_ERROR) return false;
             // Only points into text, which therefore has to outlive the evaluate call.
             NPString script = {text.c_str(), static_cast<uint32_t>(text.size())};
             NPVariant value;
             const bool ran = g_browser.evaluate(d.npp, window, &script, &value);
             g_browser.releaseobject(window);
             if (!ran || !NPVARIANT_IS_OBJECT(value)) return false;
             // Replacing a helper gives back the reference on the old one, so calling this
             // repeatedly keeps just one.
             if (d.helper) g_browser.releaseobject(d.helper);
             d.helper = value.value.objectValue;  // keeps the reference the result carried
             set_string(r, name);
             return true;
         }},
        // viaHelper(fn, args[, name]): the helper runs fn (or fn[name]) with args after 0 ms.
        {"viaHelper", [](instance_data& d, const NPVariant* a, uint32_t n, NPVariant* r) {
             if (!d.helper || n < 2) return false;
             // The entries are borrowed from the caller's arguments, so nothing is retained or
             // released here. The fourth is filled only when a name was given, and the count
             // passed below must match: 3 makes the helper call fn, 4 makes it call fn[name].
             NPVariant call[4];
             INT32_TO_NPVARIANT(0, call[0]);
             call[1] = a[0];
             call[2] = a[1];
             if (n > 2) call[3] = a[2];
             return g_browser.invokeDefault(d.npp, d.helper, call, n > 2 ? 4 : 3, r);
         }},
        // fail(text[, answer]): NPN_SetException, then answers `answer` (default false).
        {"fail", [](instance_data& d, const NPVariant* a, uint32_t n, NPVariant*) {
             return raise_and_answer(d.scriptable, a, n);
         }},
        {"refuse", [](instance_data&, const NPVariant*, uint32_t, NPVariant*) { return false; }},
        {"status", [](instance_data& d, const NPVariant* a, uint32_t n, NPVariant*) {
             g_browser.status(d.npp, n ? string_of(a[0]).c_str() : "");
             return true;
         }},
        {"proxyFor", [](instance_data& d, const NPVariant* a, uint32_t n, NPVariant* r) {
             char* value = nullptr;
             uint32_t length = 0;
             const NPError error = g_browser.getvalueforurl(
                 d.npp, NPNURLVProxy, n ? string_of(a[0]).c_str() : "", &value, &length);
             // The error goes back as text, for example "error 1", so the page sees the number
             // instead of an exception.
             if (error != NPERR_NO_ERROR) {
                 set_string(r, "error " + std::to_string(error));
                 return true;
             }
             // The browser gives the length separately, so the text is taken by length and not up
             // to a zero. The block was allocated for the caller and has to go back through
             // memfree.
             set_string(r, std::string(value, length));
             g_browser.memfree(value);
             return true;
         }},
        {"userAgent", [](instance_data& d, const NPVariant*, uint32_t, NPVariant* r) {
             set_string(r, g_browser.uagent(d.npp));
             return true;
         }},
        {"windowLocation", [](instance_data& d, const NPVariant*, uint32_t, NPVariant* r) {
             NPObject* window = nullptr;
             if (g_browser.getvalue(d.npp, NPNVWindowNPObject, &window) != NPERR_NO_ERROR) return false;
             NPVariant location;
             bool read = g_browser.getproperty(d.npp, window, id("location"), &location) &&
                         NPVARIANT_IS_OBJECT(location);
             if (read) {
                 // The result is filled by the browser and handed on as it is; only the location
                 // and window objects fetched on the way are released here.
                 read = g_browser.getproperty(d.npp, location.value.objectValue, id("href"), r);
                 g_browser.releasevariantvalue(&location);
             }
             g_browser.releaseobject(window);
             return read;
         }},
        {"element", [](instance_data& d, const NPVariant*, uint32_t, NPVariant* r) {
             NPObject* element = nullptr;
             if (g_browser.getvalue(d.npp, NPNVPluginElementNPObject, &element) != NPERR_NO_ERROR)
                 return false;
             OBJECT_TO_NPVARIANT(element, *r);  // hands its reference on
             return true;
         }},
        {"invalidate", [](instance_data& d, const NPVariant*, uint32_t, NPVariant*) {
             // NPRect is ordered top, left, bottom, right, so this marks an area 20 wide and 10
             // high at the origin.
             NPRect rect = {0, 0, 10, 20};
             g_browser.invalidaterect(d.npp, &rect);
             return true;
         }},
        // later(fn, ms): a browser timer calls fn.
        {"later", [](instance_data& d, const NPVariant* a, uint32_t n, NPVariant* r) {
             if (!n || !NPVARIANT_IS_OBJECT(a[0]) || !g_browser.scheduletimer) return false;
             // There is one slot for a kept function, shared by later() and remember(). The
             // previous function is released before the new one takes its place.
             if (d.remembered) g_browser.releaseobject(d.remembered);
             d.remembered = g_browser.retainobject(a[0].value.objectValue);
             // The timer doesn't repeat, and its number is the answer. Without a second argument
             // the delay is 0.
             set_number(r, g_browser.scheduletimer(d.npp, n > 1 ? static_cast<uint32_t>(number_of(a[1])) : 0,
                                                   false, timer_fired));
             return true;
         }},
        {"remember", [](instance_data& d, const NPVariant* a, uint32_t n, NPVariant*) {
             if (!n || !NPVARIANT_IS_OBJECT(a[0])) return false;
             if (d.remembered) g_browser.releaseobject(d.remembered);
             // Kept until later() or another remember() replaces it, a timer uses it up, or
             // npp_destroy deals with it.
             d.remembered = g_browser.retainobject(a[0].value.objectValue);
             return true;
         }},
        // take(obj): holds the object for a moment and gives its reference back.
        {"take", [](instance_data& d, const NPVariant* a, uint32_t n, NPVariant*) {
             if (!n || !NPVARIANT_IS_OBJECT(a[0])) return false;
             NPObject* object = a[0].value.objectValue;
             if (d.mode != "release-below-zero") g_browser.retainobject(object);
             g_browser.releaseobject(object);  // without the retain: a reference it never had
             return true;
         }},
        {"makeObject", [](instance_data& d, const NPVariant*, uint32_t, NPVariant* r) {
             // createobject returns the object with one reference, which goes to the page with the
             // result. The module keeps none and has nothing to release later.
             NPObject* object = g_browser.createobject(d.npp, &g_twice_class);
             OBJECT_TO_NPVARIANT(object, *r);
             return object != nullptr;
         }},
        {"makeFailing", [](instance_data& d, const NPVariant*, uint32_t, NPVariant* r) {
             NPObject* object = g_browser.createobject(d.npp, &g_failing_class);
             OBJECT_TO_NPVARIANT(object, *r);
             return object != nullptr;
         }},
        // fetch(url, mode, onevent): NPN_GetURLNotify (NPN_PostURLNotify of "a=1" for mode
        // "post"); answers the browser's error number.
        {"fetch", [](instance_data& d, const NPVariant* a, uint32_t n, NPVariant* r) {
             // The third argument has to be a function object, because every stream call is
             // reported by calling it.
             if (n < 3 || !NPVARIANT_IS_OBJECT(a[2])) return false;
             // The request holds its own reference on the function, since the stream calls come
             // after the page's arguments have been released.
             auto* request = new stream_request{d.npp, string_of(a[1]),
                                                g_browser.retainobject(a[2].value.objectValue)};
             const std::string url = string_of(a[0]);
             NPError error;
             if (request->mode == "post") {
                 // The buffer carries its own headers, a blank line and then the body;
                 // Content-Length 3 is the size of "a=1". The false below says that the buffer is
                 // the data itself and not a file name.
                 const std::string body = "Content-Type: application/x-www-form-urlencoded\n"
                                          "Content-Length: 3\n\na=1";
                 error = g_browser.posturlnotify(d.npp, url.c_str(), nullptr,
                                                 static_cast<uint32_t>(body.size()), body.data(),
                                                 false, request);
             } else {
                 error = g_browser.geturlnotify(d.npp, url.c_str(), nullptr, request);
             }
             // With an error no URL notification is expected, so the request has to be cleaned up
             // here. After success it belongs to npp_url_notify and must not be touched.
             if (error != NPERR_NO_ERROR) {
                 g_browser.releaseobject(request->on_event);
                 delete request;
             }
             set_number(r, error);
             return true;
         }},
        // readRange(offset, length): NPN_RequestRead on the open seek stream.
        {"readRange", [](instance_data& d, const NPVariant* a, uint32_t n, NPVariant* r) {
             if (n < 2) return false;
             // A list of one range: the null link ends it.
             NPByteRange range{static_cast<int32_t>(number_of(a[0])),
                               static_cast<uint32_t>(number_of(a[1])), nullptr};
             // seek_stream is null until a "seek" fetch opens and again after its stream is
             // destroyed; the page then gets NPERR_GENERIC_ERROR and the browser is not asked.
             set_number(r, d.seek_stream ? g_browser.requestread(d.seek_stream, &range)
                                         : NPERR_GENERIC_ERROR);
             return true;
         }},
        // closeStream(): NPN_DestroyStream of the open seek stream, a user's break.
        {"closeStream", [](instance_data& d, const NPVariant*, uint32_t, NPVariant* r) {
             set_number(r, d.seek_stream ? g_browser.destroystream(d.npp, d.seek_stream,
                                                                   NPRES_USER_BREAK)
                                         : NPERR_GENERIC_ERROR);
             return true;
         }},
        {"identifiers", [](instance_data&, const NPVariant*, uint32_t, NPVariant* r) {
             // Each check adds its complaint and goes on, so one call reports every mismatch; an
             // untouched string becomes "ok".
             std::string wrong;
             if (id("abc") != id("abc")) wrong += " equal names differ;";
             const NPIdentifier three = g_browser.getintidentifier(3);
             if (three != g_browser.getintidentifier(3)) wrong += " equal indexes differ;";
             if (three == id("3")) wrong += " index 3 is the name \"3\";";
             if (g_browser.identifierisstring(three) || !g_browser.identifierisstring(id("3")))
                 wrong += " kinds mixed up;";
             if (g_browser.intfromidentifier(three) != 3) wrong += " index lost;";
             if (g_browser.utf8fromidentifier(three) != nullptr) wrong += " index has a text;";
             if (name_of(id("grüße")) != "grüße") wrong += " name lost;";
             const NPUTF8* names[] = {"one", "two"};
             NPIdentifier ids[2] = {nullptr, nullptr};
             g_browser.getstringidentifiers(names, 2, ids);
             if (ids[0] != id("one") || ids[1] != id("two")) wrong += " list differs;";
             set_string(r, wrong.empty() ? "ok" : wrong);
             return true;
         }},
        {"toString", [](instance_data&, const NPVariant*, uint32_t, NPVariant* r) {
             set_string(r, "[tester]");
             return true;
         }},
    };
    return table;
}

// An index is never a method. The test comes first because name_of would turn it into plain
// digits.
bool tester_has_method(NPObject*, NPIdentifier name) {
    return g_browser.identifierisstring(name) && methods().count(name_of(name)) != 0;
}

// Looks the method up by text and runs it with the instance's data. It answers false for an
// unknown name and for a tester whose instance is gone.
bool tester_invoke(NPObject* object, NPIdentifier name, const NPVariant* args, uint32_t count,
                   NPVariant* result) {
    instance_data* data = static_cast<tester_object*>(object)->data;
    const auto found = methods().find(name_of(name));
    if (!data || found == methods().end()) return false;
    return found->second(*data, args, count, result);
}

// Read by tester_has_property and tester_enumerate, while the values come from the branches in
// tester_get_property. A new property needs both an entry here and a branch there.
const char* const property_names[] = {"answer", "pi", "greeting", "zeroes", "version", "size",
                                      "hasEnumerate", "asyncDelivered", "models", "twice",
                                      "counter", "stored", "invalidations"};

bool tester_has_property(NPObject*, NPIdentifier name) {
    if (!g_browser.identifierisstring(name)) return g_browser.intfromidentifier(name) < 3;
    const std::string text = name_of(name);
    for (const char* property : property_names)
        if (text == property) return true;
    return false;
}

bool tester_get_property(NPObject* object, NPIdentifier name, NPVariant* result) {
    auto* tester = static_cast<tester_object*>(object);
    instance_data* data = tester->data;
    if (!data) return false;
    if (!g_browser.identifierisstring(name)) {  // tester[0..2]: the index times ten
        // tester[2] answers 20.
        set_number(result, 10 * g_browser.intfromidentifier(name));
        return true;
    }
    const std::string text = name_of(name);
    if (text == "answer") {
        INT32_TO_NPVARIANT(42, *result);
    } else if (text == "pi") {
        DOUBLE_TO_NPVARIANT(3.25, *result);
    } else if (text == "greeting") {
        // The foreign-string answer points at a literal instead of a memalloc block. In the normal
        // greeting the literal is split after \x9F because the following "e" is a hex digit and
        // would be read as part of the escape.
        if (data->mode == "foreign-string")
            STRINGZ_TO_NPVARIANT("not from NPN_MemAlloc", *result);
        else
            set_string(result, "gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80");
    } else if (text == "zeroes") {
        // Three bytes with a zero in the middle, copied by count; building a std::string from the
        // literal would stop after the "a".
        auto* chars = static_cast<char*>(g_browser.memalloc(3));
        std::memcpy(chars, "a\0b", 3);
        STRINGN_TO_NPVARIANT(chars, 3, *result);
    } else if (text == "version") {
        INT32_TO_NPVARIANT(g_browser.version, *result);
    } else if (text == "size") {
        // The size the browser stated for its own table, which may differ from the part that was
        // copied.
        INT32_TO_NPVARIANT(g_browser.size, *result);
    } else if (text == "hasEnumerate") {
        BOOLEAN_TO_NPVARIANT(g_browser.enumerate != nullptr, *result);
    } else if (text == "asyncDelivered") {
        BOOLEAN_TO_NPVARIANT(data->async_delivered, *result);
    } else if (text == "models") {
        set_string(result, data->models);
    } else if (text == "twice") {
        // Created on the first read and kept, so repeated reads give the same object. The tester's
        // reference is released in tester_deallocate; the result carries one of its own.
        if (!tester->twice) tester->twice = g_browser.createobject(data->npp, &g_twice_class);
        OBJECT_TO_NPVARIANT(g_browser.retainobject(tester->twice), *result);
    } else if (text == "counter") {
        INT32_TO_NPVARIANT(++data->reads, *result);
    } else if (text == "stored") {
        copy_value(data->stored_value, result);
    } else {
        return false;
    }
    return true;
}

bool tester_set_property(NPObject* object, NPIdentifier name, const NPVariant* value) {
    instance_data* data = static_cast<tester_object*>(object)->data;
    if (!data || name_of(name) != "stored") return false;
    // The old value goes first, as overwriting it would lose its string block or object reference.
    g_browser.releasevariantvalue(&data->stored_value);
    copy_value(*value, &data->stored_value);
    return true;
}

bool tester_enumerate(NPObject*, NPIdentifier** names, uint32_t* count) {
    // The array comes from memalloc because the caller frees it with memfree, as the keys method
    // does for arrays it receives. Methods are not listed, only the named properties.
    const uint32_t n = sizeof property_names / sizeof property_names[0];
    *names = static_cast<NPIdentifier*>(g_browser.memalloc(n * sizeof(NPIdentifier)));
    for (uint32_t i = 0; i < n; ++i) (*names)[i] = id(property_names[i]);
    *count = n;
    return true;
}

// The empty slots are invokeDefault, removeProperty and construct: the tester can't itself be
// called or used with new, and its properties can't be removed.
NPClass g_tester_class = {NP_CLASS_STRUCT_VERSION, tester_allocate, tester_deallocate,
                          tester_invalidate, tester_has_method, tester_invoke, nullptr,
                          tester_has_property, tester_get_property, tester_set_property, nullptr,
                          tester_enumerate, nullptr};

// --- misbehaviour at NPP_New ---

void deliver(void* data) { static_cast<instance_data*>(data)->async_delivered = true; }

// Mode "crash": the process dies by SIGSEGV on the main thread while a thread of the plug-in
// waits, so that a runner's backtrace of every thread can be checked for both functions.
__attribute__((noinline)) void wait_for_the_crash(std::atomic<bool>* waiting) {
    // Tells crash_on_purpose that this thread is now inside the function whose name the backtrace
    // must show.
    waiting->store(true);
    // pause returns after a handled signal, so it is repeated to keep the thread here.
    for (;;) pause();
}

__attribute__((noinline)) void crash_on_purpose() {
    // Static, because the detached thread is given its address and isn't tied to this frame.
    static std::atomic<bool> waiting{false};
    std::thread(wait_for_the_crash, &waiting).detach();
    while (!waiting.load()) std::this_thread::yield();
    signal(SIGSEGV, SIG_DFL);  // past any handler the browser or a sanitizer installed
    // raise signals the calling thread, so the fault is reported on this one and not on the
    // waiting thread.
    raise(SIGSEGV);
    __asm__ volatile("" ::: "memory");  // no tail call: this frame stays in the backtrace
}

// Called at the end of npp_new, when the instance data is complete and attached. Modes not listed
// here, such as "good" or those acted on elsewhere, do nothing at this point.
void misbehave_at_start(instance_data& d) {
    NPObject* window = nullptr;
    if (d.mode == "worker-call") {
        // Joined at once, so the call from the other thread is over before npp_new returns.
        std::thread([] { g_browser.getstringidentifier("from a worker"); }).join();
    } else if (d.mode == "cross-thread-slot") {
        const NPP npp = d.npp;
        instance_data* data = &d;
        // Only the request to call back comes from the other thread. deliver() runs when the
        // browser gets to it, and the page then sees asyncDelivered turn true.
        std::thread([npp, data] { g_browser.pluginthreadasynccall(npp, deliver, data); }).join();
    } else if (d.mode == "leak-page-object") {
        g_browser.getvalue(d.npp, NPNVWindowNPObject, &window);  // never released
    } else if (d.mode == "dead-object") {
        g_browser.getvalue(d.npp, NPNVWindowNPObject, &window);
        // This gives back the only reference taken here, so the read below uses a window the
        // module no longer holds.
        g_browser.releaseobject(window);
        NPVariant location;
        if (g_browser.getproperty(d.npp, window, id("location"), &location))
            g_browser.releasevariantvalue(&location);
    } else if (d.mode == "foreign-free") {
        void* block = std::malloc(16);
        // The block came from malloc, so the browser has to refuse it and leave it alone: the
        // plug-in still owns it and frees it on the next line.
        g_browser.memfree(block);
        std::free(block);
    } else if (d.mode == "unknown-npp") {
        // Static, so the address remains valid even if the browser keeps it after the call.
        static NPP_t stranger = {nullptr, nullptr};
        g_browser.status(&stranger, "who am I");
    } else if (d.mode == "leak-plugin-object") {
        static NPObject* volatile leaked;  // still reachable, so only the host reports it
        leaked = g_browser.createobject(d.npp, &g_twice_class);
        (void)leaked;
    } else if (d.mode == "leak-memory") {
        g_browser.memalloc(32);
    } else if (d.mode == "crash") {
        crash_on_purpose();
    }
}

// The callback the module runs after NPP_Destroy in mode "callback-after-destroy", through its
// own queue on the main loop.
struct late_call {
    // Carries npp and the function past the end of the instance. npp serves only as an argument
    // here; its pdata is already null when the callback runs.
    NPP npp;
    NPObject* callback;
};

gboolean late_callback(gpointer data) {
    auto* call = static_cast<late_call*>(data);
    NPVariant result;
    if (g_browser.invokeDefault(call->npp, call->callback, nullptr, 0, &result))
        g_browser.releasevariantvalue(&result);
    // This is the reference that npp_destroy passed on rather than released.
    g_browser.releaseobject(call->callback);
    delete call;
    // Takes the source off the main loop, which matters because its data has just been deleted.
    return G_SOURCE_REMOVE;
}

// --- streams: every call is told to the request's page function as one line ---

void tell(stream_request& request, const std::string& line) {
    // The argument borrows the characters of line. That is enough for a call argument, which the
    // callee doesn't free, so no memalloc block is needed.
    NPVariant argument;
    STRINGN_TO_NPVARIANT(line.c_str(), static_cast<uint32_t>(line.size()), argument);
    NPVariant result;
    VOID_TO_NPVARIANT(result);
    if (g_browser.invokeDefault(request.npp, request.on_event, &argument, 1, &result))
        g_browser.releasevariantvalue(&result);
}

// Null for a stream that npp_new_stream turned down and for one already destroyed, because pdata
// is set only on acceptance and cleared in npp_destroy_stream.
stream_request* request_of(NPStream* stream) {
    return stream ? static_cast<stream_request*>(stream->pdata) : nullptr;
}

// Ties the stream to its request and picks how the data is delivered. The page gets a line such as
// "new text/plain 10 seekable with headers", where 10 is the stated length and 0 means it is
// unknown.
NPError npp_new_stream(NPP npp, NPMIMEType type, NPStream* stream, NPBool seekable,
                       uint16_t* stype) {
    auto* request = static_cast<stream_request*>(stream->notifyData);
    if (!request) return NPERR_GENERIC_ERROR;  // nothing the page asked for
    tell(*request, std::string("new ") + type + " " + std::to_string(stream->end) +
                       (seekable ? " seekable" : "") + (stream->headers ? " with headers" : ""));
    // Refused before pdata and seek_stream are set, so later calls for this stream find no
    // request. The request itself lives on until npp_url_notify.
    if (request->mode == "seek" && !seekable) return NPERR_STREAM_NOT_SEEKABLE;
    stream->pdata = request;
    *stype = request->mode == "seek" ? NP_SEEK : request->mode == "file" ? NP_ASFILE : NP_NORMAL;
    // Lets readRange() and closeStream() reach the stream; npp_destroy_stream clears it again.
    if (request->mode == "seek") data_of(npp)->seek_stream = stream;
    return NPERR_NO_ERROR;
}

int32_t npp_write_ready(NPP, NPStream* stream) {
    // Offers to take up to 700 bytes per write, so longer data comes in several pieces. -1 is the
    // answer for a stream without a request.
    return request_of(stream) ? 700 : -1;
}

int32_t npp_write(NPP npp, NPStream* stream, int32_t offset, int32_t len, void* buffer) {
    stream_request* request = request_of(stream);
    if (!request) return -1;
    // The product is formed in 64 bits because offset times 100 would overflow 32 bits from about
    // 21 MB on. Offset 700 with 300 bytes of 2000 gives 50; an unknown length gives 0 and avoids
    // dividing by zero.
    const int percent =
        stream->end ? static_cast<int>((int64_t(offset) + len) * 100 / stream->end) : 0;
    // At most the first four bytes go into the line, taken by count since the buffer has no
    // terminating zero.
    const std::string first(static_cast<const char*>(buffer), std::min<int32_t>(len, 4));
    tell(*request, "write " + std::to_string(offset) + "+" + std::to_string(len) + " " +
                       std::to_string(percent) + "% " + first);
    if (request->mode == "close" && !request->closed) {
        // Set before destroystream, which may call back into the module. The request isn't used
        // after that call, as it may have been deleted by then.
        request->closed = true;
        g_browser.destroystream(npp, stream, NPRES_USER_BREAK);
    }
    // The whole piece counts as taken, so the browser doesn't offer it again.
    return len;
}

void npp_stream_as_file(NPP, NPStream* stream, const char* fname) {
    stream_request* request = request_of(stream);
    if (!request || !fname) return;
    gchar* content = nullptr;
    gsize size = 0;
    // Reads the file whole just to learn its size. On failure content stays null, which g_free
    // accepts, and the page is told "file unreadable".
    const bool read = g_file_get_contents(fname, &content, &size, nullptr);
    g_free(content);
    tell(*request, "file " + std::string(read ? std::to_string(size) : "unreadable"));
}

NPError npp_destroy_stream(NPP npp, NPStream* stream, NPReason reason) {
    stream_request* request = request_of(stream);
    if (!request) return NPERR_NO_ERROR;
    tell(*request, "destroy " + std::to_string(reason));
    // The stream pointer is about to become invalid, so readRange() and closeStream() must no
    // longer find it.
    if (data_of(npp)->seek_stream == stream) data_of(npp)->seek_stream = nullptr;
    // Drops only the link. The request is still needed for the notification, and npp_url_notify
    // deletes it.
    stream->pdata = nullptr;
    return NPERR_NO_ERROR;
}

// The last call for a request: reports the reason, then gives back the page function and deletes
// the request. It also serves requests whose stream was refused, since it finds them through the
// notify data and not through a stream.
void npp_url_notify(NPP, const char*, NPReason reason, void* notifyData) {
    auto* request = static_cast<stream_request*>(notifyData);
    if (!request) return;
    tell(*request, "notify " + std::to_string(reason));
    g_browser.releaseobject(request->on_event);
    delete request;
}

// --- NPP entries ---

NPError npp_new(NPMIMEType, NPP npp, uint16_t, int16_t argc, char* argn[], char* argv[],
                NPSavedData*) {
    auto* data = new instance_data();
    data->npp = npp;
    // The name must match exactly, and the last "mode" wins if there are several. Without one the
    // mode stays "good".
    for (int16_t i = 0; i < argc; ++i)
        if (argv[i] && std::strcmp(argn[i], "mode") == 0) data->mode = argv[i];
    // Attached before the calls to the browser below, since entry points and object creation find
    // the instance through pdata.
    npp->pdata = data;

    NPBool coregraphics = false;
    NPBool cocoa = false;
    // -1 stands for a model that wasn't agreed on.
    int drawing = -1;
    int events = -1;
    if (g_browser.getvalue(npp, NPNVsupportsCoreGraphicsBool, &coregraphics) == NPERR_NO_ERROR &&
        coregraphics &&
        g_browser.setvalue(npp, NPPVpluginDrawingModel,
                           reinterpret_cast<void*>(static_cast<intptr_t>(NPDrawingModelCoreGraphics))) ==
            NPERR_NO_ERROR)
        drawing = NPDrawingModelCoreGraphics;
    // The event model is tried only after the drawing model was accepted. A browser that offers
    // neither leaves the text "drawing=-1 event=-1".
    if (drawing >= 0 &&
        g_browser.getvalue(npp, NPNVsupportsCocoaBool, &cocoa) == NPERR_NO_ERROR && cocoa &&
        g_browser.setvalue(npp, NPPVpluginEventModel,
                           reinterpret_cast<void*>(static_cast<intptr_t>(NPEventModelCocoa))) ==
            NPERR_NO_ERROR)
        events = NPEventModelCocoa;
    data->models = "drawing=" + std::to_string(drawing) + " event=" + std::to_string(events);

    misbehave_at_start(*data);
    return NPERR_NO_ERROR;
}

NPError npp_destroy(NPP npp, NPSavedData**) {
    instance_data* data = data_of(npp);
    if (!data) return NPERR_INVALID_INSTANCE_ERROR;
    // The kept function moves to an idle callback, which runs it once the main loop is free again.
    // Clearing the field passes the reference along, so it isn't also released here.
    if (data->mode == "callback-after-destroy" && data->remembered) {
        g_idle_add(late_callback, new late_call{npp, data->remembered});
        data->remembered = nullptr;
    }
    if (data->remembered) g_browser.releaseobject(data->remembered);
    if (data->helper) g_browser.releaseobject(data->helper);
    g_browser.releasevariantvalue(&data->stored_value);
    // Gives back only the module's own reference; the object lives on while the page still holds
    // it.
    if (data->scriptable) g_browser.releaseobject(data->scriptable);
    // Cleared before the data is deleted, so a late timer or a second destroy sees null rather
    // than a stale pointer.
    npp->pdata = nullptr;
    delete data;
    return NPERR_NO_ERROR;
}

NPError npp_set_window(NPP, NPWindow*) { return NPERR_NO_ERROR; }

NPError npp_get_value(NPP npp, NPPVariable variable, void* value) {
    instance_data* data = npp ? data_of(npp) : nullptr;
    // The name belongs to the module and not to an instance, so it is answered even without npp.
    if (variable == NPPVpluginNameString) {
        *static_cast<const char**>(value) = "host test plug-in";
        return NPERR_NO_ERROR;
    }
    if (variable != NPPVpluginScriptableNPObject || !data) return NPERR_GENERIC_ERROR;
    // Created on the first request and kept, so each request gives the same object. The module
    // keeps the reference from createobject, and the browser receives a further one to release
    // itself.
    if (!data->scriptable) data->scriptable = g_browser.createobject(npp, &g_tester_class);
    *static_cast<NPObject**>(value) = g_browser.retainobject(data->scriptable);
    return NPERR_NO_ERROR;
}

}  // namespace

extern "C" {

// Fills in the calls this module implements. The other entries, such as print and event, are left
// as the browser set them.
NP_EXPORT(NPError) NP_GetEntryPoints(NPPluginFuncs* funcs) {
    funcs->newp = npp_new;
    funcs->destroy = npp_destroy;
    funcs->setwindow = npp_set_window;
    funcs->getvalue = npp_get_value;
    funcs->newstream = npp_new_stream;
    funcs->destroystream = npp_destroy_stream;
    funcs->writeready = npp_write_ready;
    funcs->write = npp_write;
    funcs->asfile = npp_stream_as_file;
    funcs->urlnotify = npp_url_notify;
    return NPERR_NO_ERROR;
}

NP_EXPORT(NPError) NP_Initialize(NPNetscapeFuncs* browser) {
    // Copies no more than both sides know. If the browser's table is shorter, the remaining
    // entries stay null, which is what the tests of enumerate and scheduletimer look for; if it is
    // longer, the extra entries are ignored.
    std::memset(&g_browser, 0, sizeof g_browser);
    std::memcpy(&g_browser, browser, std::min<std::size_t>(browser->size, sizeof g_browser));
    return NPERR_NO_ERROR;
}

NP_EXPORT(NPError) NP_Shutdown() { return NPERR_NO_ERROR; }

}
