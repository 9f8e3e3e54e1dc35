#pragma once

#include <boost/noncopyable.hpp>

namespace PF {

// A plain pointer to the object that owns this reference, shared only by that object: weak
// references to it expire exactly when the object goes, which lets others observe an object
// whose lifetime something else (the browser's reference count) decides.
template <class T>
class ShareableReference : private boost::noncopyable {
public:
    explicit ShareableReference(T* object) : m_object(object) {}
    T* get() const { return m_object; }

private:
    T* const m_object;
};

}  // namespace PF
