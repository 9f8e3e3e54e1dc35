#pragma once

#include <typeinfo>

namespace PF {

// Root of every plug-in event. A sender makes the event on its own stack and hands it by pointer
// to each observer of its source in turn (PluginEventSource::SendEvent); a receiver must not keep
// the pointer after HandleEvent returns. Receivers tell events apart by their dynamic type: an
// event of a derived class also passes the test of its base (a MouseEnteredEvent is a
// MouseMoveEvent).
class PluginEvent {
public:
    virtual ~PluginEvent() {}

    // Whether this event is a T (or derives from T).
    template <class T>
    bool is() const {
        return dynamic_cast<const T*>(this) != nullptr;
    }

    // This event as a T; std::bad_cast when it is not one.
    template <class T>
    T& as() {
        return dynamic_cast<T&>(*this);
    }
    template <class T>
    const T& as() const {
        return dynamic_cast<const T&>(*this);
    }
};

}  // namespace PF
