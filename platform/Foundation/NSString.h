#pragma once

// The string object of the Cocoa event record (NPNSString in npapi/npapi_mac.h). Like the
// platform's string it holds UTF-16 code units. The layout is the one both sides of the plug-in
// interface agree on: the browser makes the object and owns the units; the plug-in reads them
// during the call, through the functions below.

#include <stdint.h>

#ifdef __cplusplus
#include <optional>
#include <string>
#endif

struct NSString {
    const uint16_t* characters;  // UTF-16 code units, not terminated; may be null when length is 0
    uint32_t length;             // the number of code units
};

#ifdef __cplusplus

// The encodings a string can be converted to. Only UTF-8 is offered: it is this platform's
// C-string encoding.
enum NSStringEncoding : uint32_t {
    NSUTF8StringEncoding = 4,
};

// The encoding of C strings on this platform: UTF-8.
NSStringEncoding NSStringDefaultCStringEncoding();

// The number of UTF-16 code units; 0 for a null string.
uint32_t NSStringLength(const NSString* string);

// The code unit at `index`; std::out_of_range when the string (or null) has no such unit.
uint16_t NSStringCharacterAtIndex(const NSString* string, uint32_t index);

// The text as a C string in `encoding`; empty (no value) when it cannot be represented in it:
// a lone surrogate has no UTF-8 form. A null string gives the empty text.
std::optional<std::string> NSStringCStringUsingEncoding(const NSString* string,
                                                        NSStringEncoding encoding);

#endif
