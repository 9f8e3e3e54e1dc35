#pragma once
// The browser plug-in interface on the Mac: drawing and event models, the CoreGraphics drawing
// record and the Cocoa event record. On this platform the Cocoa and CoreGraphics types are our
// own stand-ins, only declared here.

#include <stdint.h>

#include "npapi/npapi_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CGContext* CGContextRef;
typedef struct NSString NPNSString;
typedef struct NSWindow NPNSWindow;
typedef struct NSMenu NPNSMenu;
typedef NPNSMenu NPMenu;

typedef enum {
    NPDrawingModelQuickDraw = 0,
    NPDrawingModelCoreGraphics = 1,
    NPDrawingModelOpenGL = 2,
    NPDrawingModelCoreAnimation = 3,
    NPDrawingModelInvalidatingCoreAnimation = 4
} NPDrawingModel;

typedef enum {
    NPEventModelCarbon = 0,
    NPEventModelCocoa = 1
} NPEventModel;

// What NPWindow.window points at with the CoreGraphics drawing model.
typedef struct NP_CGContext {
    CGContextRef context;
    NPNSWindow* window;
} NP_CGContext;

typedef enum {
    NPCocoaEventDrawRect = 1,
    NPCocoaEventMouseDown,
    NPCocoaEventMouseUp,
    NPCocoaEventMouseMoved,
    NPCocoaEventMouseEntered,
    NPCocoaEventMouseExited,
    NPCocoaEventMouseDragged,
    NPCocoaEventKeyDown,
    NPCocoaEventKeyUp,
    NPCocoaEventFlagsChanged,
    NPCocoaEventFocusChanged,
    NPCocoaEventWindowFocusChanged,
    NPCocoaEventScrollWheel,
    NPCocoaEventTextInput
} NPCocoaEventType;

// The record NPP_HandleEvent receives with the Carbon event model. No browser of this platform
// offers Carbon events; the record is declared for the observers written against it.
typedef struct EventRecord {
    uint16_t what;
    uint32_t message;
    uint32_t when;
    struct {
        int16_t v;
        int16_t h;
    } where;
    uint16_t modifiers;
} EventRecord;

// The record NPP_HandleEvent receives with the Cocoa event model. Its string objects are the
// platform's own (Foundation/NSString.h); the browser owns them for the call.
typedef struct _NPCocoaEvent {
    NPCocoaEventType type;
    uint32_t version;
    union {
        struct {
            uint32_t modifierFlags;
            double pluginX;
            double pluginY;
            int32_t buttonNumber;
            int32_t clickCount;
            double deltaX;
            double deltaY;
            double deltaZ;
        } mouse;
        struct {
            uint32_t modifierFlags;
            NPNSString* characters;
            NPNSString* charactersIgnoringModifiers;
            NPBool isARepeat;
            uint16_t keyCode;
        } key;
        struct {
            CGContextRef context;
            double x;
            double y;
            double width;
            double height;
        } draw;
        struct {
            NPBool hasFocus;
        } focus;
        struct {
            NPNSString* text;
        } text;
    } data;
} NPCocoaEvent;

#ifdef __cplusplus
}
#endif
