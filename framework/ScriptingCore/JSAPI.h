#pragma once

#include <boost/enable_shared_from_this.hpp>
#include <boost/noncopyable.hpp>
#include <string>
#include <vector>

#include "ScriptingCore/variant.h"

namespace PF {

// An object that page script reaches by member name: the plug-in's own scriptable objects and
// the handles on page-script objects alike. Always owned by shared pointers, never copied.
class JSAPI : public boost::enable_shared_from_this<JSAPI>, private boost::noncopyable {
public:
    JSAPI() {}
    virtual ~JSAPI();

    // The object's member names, in the object's own order.
    virtual void getMemberNames(std::vector<std::string>& names) const = 0;

    virtual variant GetProperty(const std::string& name) = 0;
    virtual variant GetProperty(int index) = 0;
};

}  // namespace PF
