#pragma once

#include <cstdint>

#include "PluginCore/PluginEvent.h"

namespace PF {

class BrowserStream;

// Something happened to a browser stream; `stream` is the stream that sends the event (not
// owned). Never sent as itself.
class StreamEvent : public PluginEvent {
public:
    explicit StreamEvent(BrowserStream* sender) : stream(sender) {}

    BrowserStream* const stream;
};

// The browser created the stream.
class StreamCreatedEvent : public StreamEvent {
public:
    using StreamEvent::StreamEvent;
};

// The stream object is going away.
class StreamDestroyedEvent : public StreamEvent {
public:
    using StreamEvent::StreamEvent;
};

// The browser could not open the stream.
class StreamFailedOpenEvent : public StreamEvent {
public:
    using StreamEvent::StreamEvent;
};

// The stream is open and data may follow.
class StreamOpenedEvent : public StreamEvent {
public:
    using StreamEvent::StreamEvent;
};

// `length` bytes at `data` (valid only during the call) arrived for stream position `offset`;
// `progress` is the percentage of the stream received so far (0 when its length is unknown).
class StreamDataArrivedEvent : public StreamEvent {
public:
    StreamDataArrivedEvent(BrowserStream* sender, const void* bytes, uint64_t count,
                           int64_t position, float percent)
        : StreamEvent(sender), data(bytes), length(count), offset(position), progress(percent) {}

    const void* const data;
    const uint64_t length;
    const int64_t offset;
    const float progress;
};

// The transfer ended, successfully or not.
class StreamCompletedEvent : public StreamEvent {
public:
    StreamCompletedEvent(BrowserStream* sender, bool succeeded)
        : StreamEvent(sender), success(succeeded) {}

    const bool success;
};

}  // namespace PF
