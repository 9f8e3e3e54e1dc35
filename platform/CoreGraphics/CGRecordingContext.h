#pragma once

// A CoreGraphics context over a cairo image surface that keeps the list of its operations: what
// the browser side makes for a plug-in's area (the project's host, the tests). Header only, so
// a browser makes one without linking the plug-in's libraries; it meets the plug-in's drawing
// functions only through the CGContext layout.
//
// Threads: one at a time, the browser's main thread. The plug-in draws into it only while the
// browser lets it (a draw event, a window it was given).

#include <cairo.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "CoreGraphics/CGContext.h"

class CGRecordingContext {
public:
    struct Operation {
        CGOperationKind kind;
        std::array<CGFloat, 6> values;
        std::string text;  // UTF-8; empty for kinds without text
    };

    // A white area of width x height pixels (the page under the plug-in). std::runtime_error
    // when cairo cannot make it (a size it refuses, no memory).
    CGRecordingContext(int width, int height)
        : m_surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)) {
        if (cairo_surface_status(m_surface.get()) != CAIRO_STATUS_SUCCESS)
            throw std::runtime_error("cannot make a drawing area of " + std::to_string(width) +
                                     "x" + std::to_string(height) + ": " +
                                     cairo_status_to_string(cairo_surface_status(m_surface.get())));
        m_cairo.reset(cairo_create(m_surface.get()));
        if (cairo_status(m_cairo.get()) != CAIRO_STATUS_SUCCESS)
            throw std::runtime_error(std::string("cannot draw on the drawing area: ") +
                                     cairo_status_to_string(cairo_status(m_cairo.get())));
        cairo_save(m_cairo.get());
        cairo_set_source_rgb(m_cairo.get(), 1, 1, 1);
        cairo_paint(m_cairo.get());
        cairo_restore(m_cairo.get());
        CGContextInitialize(&m_context, m_cairo.get(), &CGRecordingContext::record, this);
    }
    CGRecordingContext(const CGRecordingContext&) = delete;
    CGRecordingContext& operator=(const CGRecordingContext&) = delete;

    // The context to hand to the plug-in; valid while this object lives.
    CGContext* get() { return &m_context; }

    int width() const { return cairo_image_surface_get_width(m_surface.get()); }
    int height() const { return cairo_image_surface_get_height(m_surface.get()); }

    // Every operation drawn so far, in order.
    const std::vector<Operation>& operations() const { return m_operations; }
    void clearOperations() { m_operations.clear(); }

    // The pixel at (x, y) as 0xAARRGGBB (premultiplied, as cairo keeps it); 0 outside the area.
    uint32_t pixel(int x, int y) {
        if (x < 0 || y < 0 || x >= width() || y >= height()) return 0;
        cairo_surface_flush(m_surface.get());
        const unsigned char* row =
            cairo_image_surface_get_data(m_surface.get()) +
            static_cast<size_t>(y) *
                static_cast<size_t>(cairo_image_surface_get_stride(m_surface.get()));
        return reinterpret_cast<const uint32_t*>(row)[x];
    }

    // Writes the area as a PNG file; false with `error` set when it cannot.
    bool writePNG(const std::string& path, std::string* error) {
        cairo_surface_flush(m_surface.get());
        const cairo_status_t status = cairo_surface_write_to_png(m_surface.get(), path.c_str());
        if (status == CAIRO_STATUS_SUCCESS) return true;
        if (error) *error = cairo_status_to_string(status);
        return false;
    }

    // "CGContextFillRect(0, 0, 400, 24)", "CGContextShowTextAtPoint(0, 19, \"text\")"...
    static std::string describe(const Operation& op) {
        static const char* const names[] = {
            "CGContextSaveGState",        "CGContextRestoreGState",  "CGContextSetRGBFillColor",
            "CGContextSetRGBStrokeColor", "CGContextFillRect",       "CGContextSetTextMatrix",
            "CGContextSelectFont",        "CGContextShowTextAtPoint"};
        static const int counts[] = {0, 0, 4, 4, 4, 6, 2, 2};
        const int kind = static_cast<int>(op.kind);
        if (kind < 0 || kind > 7) return "unknown operation " + std::to_string(kind);
        std::string text = std::string(names[kind]) + "(";
        const char* separator = "";
        if (op.kind == kCGOperationSelectFont) {
            text += "\"" + op.text + "\"";
            separator = ", ";
        }
        for (int i = 0; i < counts[kind]; ++i) {
            char number[32];
            std::snprintf(number, sizeof number, "%g", op.values[static_cast<size_t>(i)]);
            text += separator;
            text += number;
            separator = ", ";
        }
        if (op.kind == kCGOperationShowTextAtPoint) text += ", \"" + op.text + "\"";
        return text + ")";
    }

private:
    static void record(void* self, const CGOperation* operation) {
        Operation op{operation->kind, {}, operation->text ? operation->text : ""};
        for (size_t i = 0; i < op.values.size(); ++i) op.values[i] = operation->values[i];
        static_cast<CGRecordingContext*>(self)->m_operations.push_back(std::move(op));
    }

    struct surface_deleter {
        void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
    };
    struct cairo_deleter {
        void operator()(cairo_t* c) const { cairo_destroy(c); }
    };

    std::unique_ptr<cairo_surface_t, surface_deleter> m_surface;
    std::unique_ptr<cairo_t, cairo_deleter> m_cairo;
    CGContext m_context{};
    std::vector<Operation> m_operations;
};
