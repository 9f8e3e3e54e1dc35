#include "PluginCore/Mac/CocoaKeyCodes.h"

namespace PF {

namespace {

const uint32_t first_code = 36;
const uint32_t last_code = 126;
const int32_t unknown_key = 84;

// The framework's codes of the virtual key codes 36 to 126, eight to a row, the named keys
// above their row.
// clang-format off
const int32_t key_codes[last_code - first_code + 1] = {
    // 36 Return
    52, 84, 84, 84, 84, 84, 84, 84,  // 36-43
    // 48 Tab, 49 Space, 51 Delete
    84, 84, 84, 84, 60, 58, 84,  7,  // 44-51
    // 53 Escape, 55 Command, 56 Shift, 57 Caps Lock, 58 Option, 59 Control
    84,  9, 84, 73, 56,  3, 74,  5,  // 52-59
    // 60 Right Shift, 61 Right Option, 62 Right Control, 63 Function
    75, 76, 77, 78, 84, 84, 84, 84,  // 60-67
    84, 84, 84, 84, 84, 84, 84, 84,  // 68-75
    84, 84, 84, 84, 84, 84, 84, 84,  // 76-83
    84, 84, 84, 84, 84, 84, 84, 84,  // 84-91
    // 96 F5, 97 F6, 98 F7, 99 F3
    84, 84, 84, 84, 28, 29, 30, 26,  // 92-99
    // 100 F8, 101 F9, 103 F11, 105 F13, 107 F14
    31, 32, 84, 13, 84, 15, 84, 16,  // 100-107
    // 109 F10, 111 F12, 113 F15, 114 Help, 115 Home
    84, 12, 84, 14, 84, 17, 33, 70,  // 108-115
    // 116 Page Up, 117 Forward Delete, 118 F4, 119 End, 120 F2, 121 Page Down, 122 F1,
    // 123 Left Arrow
    50, 79, 27, 69, 22, 49, 11, 80,  // 116-123
    // 124 Right Arrow, 125 Down Arrow, 126 Up Arrow
    81, 82, 83,  // 124-126
};
// clang-format on

}  // namespace

int32_t CocoaKeyCodeToPFKeyCode(uint32_t keyCode) {
    if (keyCode < first_code || keyCode > last_code) return unknown_key;
    return key_codes[keyCode - first_code];
}

}  // namespace PF
