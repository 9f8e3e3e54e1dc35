/*
 * Carries out the plug-in's drawing calls with cairo and tells the context's recorder about them.
 * A public function first checks its arguments, then updates cairo or the context's text fields,
 * and reports last, so a call that is turned away leaves no record. Fill colour and font live in
 * cairo's graphics state and follow save and restore; the text matrix and encoding live in the
 * CGContext and do not. Selecting a font also sets the encoding by which later text bytes become
 * UTF-8.
 */
#include "CoreGraphics/CoreGraphics.h"

#include <cstdint>
#include <string>

namespace {

// Unicode of the Mac Roman bytes 0x80 to 0xFF.
const uint16_t mac_roman_high[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3,
    0x00E5, 0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3,
    0x00A7, 0x2022, 0x00B6, 0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA,
    0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D,
    0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, 0x00CB, 0x00C8, 0x00CD, 0x00CE,
    0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

// Writes the one, two or three byte form, which covers code points up to 0xFFFF; the callers pass
// nothing larger. 0x20AC, for example, takes the last branch and gives E2 82 AC.
void append_utf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The bytes as UTF-8, which cairo draws. A NUL byte ends cairo's text, so it becomes U+FFFD.
std::string to_utf8(const char* bytes, size_t length, CGTextEncoding encoding) {
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        // Read as unsigned: a plain char may be negative, and byte - 0x80 would then fall outside
        // the table.
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte == 0)
            append_utf8(out, 0xFFFD);
        else if (byte < 0x80)
            append_utf8(out, byte);
        else
            append_utf8(out,
                        encoding == kCGEncodingMacRoman ? mac_roman_high[byte - 0x80] : 0xFFFD);
    }
    return out;
}

bool usable(CGContextRef c) {
    return c && c->cairo;
}

// Takes at most six values, the size of the array; those not given stay 0. The operation and its
// text need to live only until the recorder returns.
void report(CGContextRef c, CGOperationKind kind, std::initializer_list<CGFloat> values,
            const char* text = nullptr) {
    if (!c->record) return;
    CGOperation operation{kind, {0, 0, 0, 0, 0, 0}, text};
    size_t i = 0;
    for (CGFloat v : values) operation.values[i++] = v;
    c->record(c->recorder, &operation);
}

}  // namespace

void CGContextSaveGState(CGContextRef c) {
    if (!usable(c)) return;
    cairo_save(c->cairo);
    // The count is what lets CGContextRestoreGState recognise a restore without a save.
    ++c->savedStates;
    report(c, kCGOperationSaveGState, {});
}

void CGContextRestoreGState(CGContextRef c) {
    if (!usable(c) || c->savedStates == 0) return;  // cairo would refuse all drawing after it
    cairo_restore(c->cairo);
    --c->savedStates;
    report(c, kCGOperationRestoreGState, {});
}

void CGContextSetRGBFillColor(CGContextRef c, CGFloat red, CGFloat green, CGFloat blue,
                              CGFloat alpha) {
    if (!usable(c)) return;
    // Nothing strokes, so cairo's one source is always the fill colour, kept in its state.
    cairo_set_source_rgba(c->cairo, red, green, blue, alpha);
    report(c, kCGOperationSetRGBFillColor, {red, green, blue, alpha});
}

void CGContextSetRGBStrokeColor(CGContextRef c, CGFloat red, CGFloat green, CGFloat blue,
                                CGFloat alpha) {
    if (!usable(c)) return;
    report(c, kCGOperationSetRGBStrokeColor, {red, green, blue, alpha});
}

void CGContextFillRect(CGContextRef c, CGRect rect) {
    if (!usable(c)) return;
    cairo_rectangle(c->cairo, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    // Filling also clears cairo's path, so this rectangle is not filled again by the next call.
    cairo_fill(c->cairo);
    report(c, kCGOperationFillRect,
           {rect.origin.x, rect.origin.y, rect.size.width, rect.size.height});
}

void CGContextSetTextMatrix(CGContextRef c, CGAffineTransform t) {
    if (!usable(c)) return;
    // Replaces the text position too, but CGContextShowTextAtPoint uses only the linear part and
    // starts at its own x, y.
    c->textMatrix = t;
    report(c, kCGOperationSetTextMatrix, {t.a, t.b, t.c, t.d, t.tx, t.ty});
}

void CGContextSelectFont(CGContextRef c, const char* name, CGFloat size,
                         CGTextEncoding textEncoding) {
    if (!usable(c) || !name) return;
    cairo_select_font_face(c->cairo, name, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(c->cairo, size);
    // Kept outside cairo's state: a restore brings back the earlier font but leaves this encoding
    // in force.
    c->textEncoding = textEncoding;
    report(c, kCGOperationSelectFont, {size, static_cast<CGFloat>(textEncoding)}, name);
}

void CGContextShowTextAtPoint(CGContextRef c, CGFloat x, CGFloat y, const char* string,
                              size_t length) {
    // A null string with length 0 passes: it draws nothing, yet sets the text position and is
    // reported.
    if (!usable(c) || (!string && length > 0)) return;
    const std::string text = to_utf8(string, length, c->textEncoding);
    cairo_t* cr = c->cairo;
    // The font matrix set below must not outlast this call, or the next text would be flipped a
    // second time.
    cairo_save(cr);
    // Glyphs are upright with y up in text space and y down in cairo's font space: the font
    // matrix is the size, then that flip, then the text matrix's linear part.
    cairo_matrix_t font;
    cairo_get_font_matrix(cr, &font);
    cairo_matrix_t flip;
    cairo_matrix_init_scale(&flip, 1, -1);
    cairo_matrix_t linear;
    const CGAffineTransform& t = c->textMatrix;
    cairo_matrix_init(&linear, t.a, t.b, t.c, t.d, 0, 0);
    // With size 12 and a text matrix of (1, 0, 0, -1), the vertical scale goes from 12 to -12 and
    // back to 12, upright in the flipped user space. With the identity matrix it stays -12, and
    // the text is upside down there.
    cairo_matrix_multiply(&font, &font, &flip);
    cairo_matrix_multiply(&font, &font, &linear);
    cairo_set_font_matrix(cr, &font);
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, text.c_str());
    double end_x = x;
    double end_y = y;
    // Without a current point, as when cairo is in an error state, the text position falls back to
    // the start of the text.
    if (cairo_has_current_point(cr)) cairo_get_current_point(cr, &end_x, &end_y);
    cairo_restore(cr);
    // The path is not part of what cairo_restore brings back, so the point left by the text has to
    // be cleared here.
    cairo_new_path(cr);
    c->textMatrix.tx = end_x;
    c->textMatrix.ty = end_y;
    report(c, kCGOperationShowTextAtPoint, {x, y}, text.c_str());
}
