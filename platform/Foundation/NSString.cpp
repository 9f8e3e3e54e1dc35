/*
 * Reads the browser's UTF-16 string object without changing it. The length function turns a null
 * string into length 0, and the other readers ask it before they touch the units.
 */
#include "Foundation/NSString.h"

#include <utf8.h>

#include <stdexcept>

NSStringEncoding NSStringDefaultCStringEncoding() {
    return NSUTF8StringEncoding;
}

uint32_t NSStringLength(const NSString* string) {
    return string ? string->length : 0;
}

uint16_t NSStringCharacterAtIndex(const NSString* string, uint32_t index) {
    // An index equal to the length is refused too, and a null string refuses every index.
    if (index >= NSStringLength(string))
        throw std::out_of_range("NSString: index " + std::to_string(index) + " beyond the end");
    return string->characters[index];
}

std::optional<std::string> NSStringCStringUsingEncoding(const NSString* string,
                                                        NSStringEncoding encoding) {
    if (encoding != NSUTF8StringEncoding) return std::nullopt;
    std::string text;
    // Comes before the units are read, as their pointer may be null here.
    if (NSStringLength(string) == 0) return text;
    const uint16_t* begin = string->characters;
    try {
        utf8::utf16to8(begin, begin + string->length, std::back_inserter(text));
    } catch (const utf8::exception&) {
        return std::nullopt;  // a lone surrogate
    }
    return text;
}
