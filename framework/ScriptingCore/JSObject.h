#pragma once

#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "ScriptingCore/JSAPI.h"
#include "ScriptingCore/variant.h"

namespace PF {

// A handle on an object that lives in page script (a function, an array, an options object).
// The browser binding implements the member access; the readers below copy a page array or a
// page object into a container. The readers call the page synchronously: main thread only.
class JSObject : public JSAPI {
public:
    // A page array longer than this is refused rather than copied: an array's length is the
    // page's to choose, and a sparse array may claim billions of elements.
    static constexpr long max_array_length = 1L << 20;

    JSObject() {}
    ~JSObject() override;

    // The plug-in's own scriptable object that this page object wraps, or an empty handle.
    virtual JSAPIPtr getJSAPI() const = 0;

    // Appends the elements of the page array src, each converted to the container's element
    // type. An empty handle appends nothing. A page failure while reading becomes a plain
    // script_error with the page's message; a conversion failure is a bad_variant_cast. Elements
    // appended before a failure stay.
    template <class Cont>
    static void GetArrayValues(const JSObjectPtr& src, Cont& dst) {
        if (!src) return;
        try {
            const long length = src->GetProperty("length").template convert_cast<long>();
            if (length > max_array_length) {
                std::ostringstream msg;
                msg << "Array length " << length << " exceeds the limit of " << max_array_length;
                throw script_error(msg.str());
            }
            for (long i = 0; i < length; ++i) {
                dst.push_back(src->GetProperty(static_cast<int>(i))
                                  .template convert_cast<typename Cont::value_type>());
            }
        } catch (const script_error& e) {
            throw script_error(e.what());
        }
    }

    // Inserts (name, value) for each named member of the page object src, in the order the
    // object names them; a name already in dst keeps its value. An empty handle inserts nothing.
    // Failures as in GetArrayValues.
    template <class Map>
    static void GetObjectValues(const JSObjectPtr& src, Map& dst) {
        if (!src) return;
        try {
            std::vector<std::string> names;
            src->getMemberNames(names);
            std::insert_iterator<Map> out(dst, dst.begin());
            for (const std::string& name : names) {
                *out++ = typename Map::value_type(name, src->GetProperty(name));
            }
        } catch (const script_error& e) {
            throw script_error(e.what());
        }
    }
};

}  // namespace PF
