#pragma once

// The drawing context of the CoreGraphics stand-in, as both sides of the plug-in interface see
// it. The browser makes it (over a cairo context of its own, see CGRecordingContext.h) and hands
// its address to the plug-in as the CGContextRef of NP_CGContext and of the Cocoa draw event;
// the plug-in draws with the functions of CoreGraphics.h, which draw through `cairo` and report
// each operation to `record`. Plain C, so the two sides agree on it without sharing code.
//
// The context's user space is the browser's flipped one: origin at the top left of the
// plug-in's area, y growing downwards, one unit a pixel.

#include <cairo.h>

#include "CoreGraphics/CGGeometry.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum CGTextEncoding { kCGEncodingFontSpecific = 0, kCGEncodingMacRoman = 1 } CGTextEncoding;

// One drawing operation as the context reports it.
typedef enum CGOperationKind {
    kCGOperationSaveGState = 0,
    kCGOperationRestoreGState = 1,
    kCGOperationSetRGBFillColor = 2,    // values: red, green, blue, alpha
    kCGOperationSetRGBStrokeColor = 3,  // values: red, green, blue, alpha
    kCGOperationFillRect = 4,           // values: x, y, width, height
    kCGOperationSetTextMatrix = 5,      // values: a, b, c, d, tx, ty
    kCGOperationSelectFont = 6,         // values: size, text encoding; text: the font's name
    kCGOperationShowTextAtPoint = 7     // values: x, y; text: what is drawn, as UTF-8
} CGOperationKind;

typedef struct CGOperation {
    CGOperationKind kind;
    CGFloat values[6];  // as the kind says; the rest 0
    const char* text;   // UTF-8, valid during the report only; null for kinds without text
} CGOperation;

typedef void (*CGOperationRecorder)(void* recorder, const CGOperation* operation);

struct CGContext {
    cairo_t* cairo;  // where the drawing goes; the maker's
    // Text state that cairo's graphics state does not keep: as on the platform, the text matrix
    // is not saved and restored with the graphics state. Its tx, ty are the text position.
    CGAffineTransform textMatrix;
    CGTextEncoding textEncoding;
    unsigned savedStates;        // graphics states saved and not yet restored
    CGOperationRecorder record;  // told of every operation, may be null
    void* recorder;
};

// A context over `cairo` with the platform's initial text state (identity text matrix).
static inline void CGContextInitialize(struct CGContext* context, cairo_t* cairo,
                                       CGOperationRecorder record, void* recorder) {
    context->cairo = cairo;
    context->textMatrix = CGAffineTransformMake(1, 0, 0, 1, 0, 0);
    context->textEncoding = kCGEncodingFontSpecific;
    context->savedStates = 0;
    context->record = record;
    context->recorder = recorder;
}

#ifdef __cplusplus
}
#endif
