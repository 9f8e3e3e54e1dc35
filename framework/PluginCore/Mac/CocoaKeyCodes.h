#pragma once

#include <cstdint>

namespace PF {

// The framework's key code of a Mac virtual key code: the keys with a code of their own
// (Return, Tab, the arrows, F1 to F15, the modifiers...); 84 for every other key (letters,
// digits, punctuation, the keypad), which key events tell apart by their characters.
int32_t CocoaKeyCodeToPFKeyCode(uint32_t keyCode);

}  // namespace PF
