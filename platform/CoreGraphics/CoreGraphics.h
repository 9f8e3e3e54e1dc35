#pragma once

// The CoreGraphics calls the plug-in draws with: a thin layer over cairo. Each call draws into
// the context's cairo context and reports the operation to the context's recorder (see
// CGContext.h). As on the platform, a null context makes a call do nothing.
// A context is used by one thread at a time: the browser's main thread, during a draw event.

#include <stddef.h>

#include "CoreGraphics/CGContext.h"

typedef struct CGContext* CGContextRef;

// The graphics state (fill colour, font) saved on a stack and taken back. A restore without a
// save is ignored.
void CGContextSaveGState(CGContextRef c);
void CGContextRestoreGState(CGContextRef c);

// Colours in generic RGB, components from 0 to 1. Nothing here strokes, so the stroke colour is
// only reported.
void CGContextSetRGBFillColor(CGContextRef c, CGFloat red, CGFloat green, CGFloat blue,
                              CGFloat alpha);
void CGContextSetRGBStrokeColor(CGContextRef c, CGFloat red, CGFloat green, CGFloat blue,
                                CGFloat alpha);

void CGContextFillRect(CGContextRef c, CGRect rect);

// Text: the matrix from text space (glyphs upright, y up) to user space; the font by family
// name and size, with the encoding of the bytes that CGContextShowTextAtPoint draws.
void CGContextSetTextMatrix(CGContextRef c, CGAffineTransform t);
void CGContextSelectFont(CGContextRef c, const char* name, CGFloat size,
                         CGTextEncoding textEncoding);
// Draws `length` bytes of text in the fill colour, the baseline starting at (x, y); the text
// position moves to the end of the text. Bytes are Mac Roman with that encoding; with another
// one only ASCII is drawn as such (other bytes become U+FFFD).
void CGContextShowTextAtPoint(CGContextRef c, CGFloat x, CGFloat y, const char* string,
                              size_t length);
