/*
 * Draws through the CoreGraphics-style C calls into an in-memory canvas and checks both of its
 * outputs: the pixels that result and the recorded list of operations. A test builds a
 * CGRecordingContext, passes its get() handle to the drawing calls, then reads pixel() and
 * operations() back from the same canvas, so drawing has to come first. Text is judged by the rows
 * it inks and by its recorded UTF-8 form. The last test is apart from drawing and measures the
 * Microseconds clock against a known sleep.
 */
#include "CoreGraphics/CoreGraphics.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "CoreGraphics/CGRecordingContext.h"
#include "CoreServices/CoreServices.h"
#include "support/temp_dir.h"

namespace {

// Turns the recorded operations into text in call order, so that one comparison covers kinds,
// arguments and sequence.
std::vector<std::string> described(const CGRecordingContext& canvas) {
    std::vector<std::string> ops;
    for (const auto& op : canvas.operations()) ops.push_back(CGRecordingContext::describe(op));
    return ops;
}

// The length comes from strlen, so text with a zero byte inside has to call
// CGContextShowTextAtPoint directly.
void show(CGContextRef c, CGFloat x, CGFloat y, const char* text) {
    CGContextShowTextAtPoint(c, x, y, text, std::strlen(text));
}

TEST(core_graphics, draws_on_the_cairo_surface_and_reports_each_operation) {
    CGRecordingContext canvas(40, 30);
    CGContextRef c = canvas.get();
    EXPECT_EQ(canvas.pixel(5, 5), 0xFFFFFFFFu);  // the page: white

    CGContextSetRGBFillColor(c, 1, 0, 0, 1);
    CGContextFillRect(c, CGRectMake(0, 0, 10, 10));
    CGContextSaveGState(c);
    CGContextSetRGBFillColor(c, 0, 0, 1, 1);
    CGContextSetRGBStrokeColor(c, 0, 1, 0, 1);  // nothing strokes: the fill stays blue
    CGContextFillRect(c, CGRectMake(10, 0, 10, 10));
    CGContextRestoreGState(c);
    CGContextFillRect(c, CGRectMake(20, 0, 10, 10));  // red again

    // Pixels read as 0xAARRGGBB: opaque red is 0xFFFF0000 and opaque blue 0xFF0000FF.
    EXPECT_EQ(canvas.pixel(5, 5), 0xFFFF0000u);
    EXPECT_EQ(canvas.pixel(15, 5), 0xFF0000FFu);
    EXPECT_EQ(canvas.pixel(25, 5), 0xFFFF0000u);
    EXPECT_EQ(canvas.pixel(35, 5), 0xFFFFFFFFu);
    EXPECT_EQ(canvas.pixel(5, 15), 0xFFFFFFFFu);
    // A point outside the area reads as 0, which differs from the white page's 0xFFFFFFFF.
    EXPECT_EQ(canvas.pixel(-1, 0), 0u);
    EXPECT_EQ(described(canvas),
              (std::vector<std::string>{
                  "CGContextSetRGBFillColor(1, 0, 0, 1)", "CGContextFillRect(0, 0, 10, 10)",
                  "CGContextSaveGState()", "CGContextSetRGBFillColor(0, 0, 1, 1)",
                  "CGContextSetRGBStrokeColor(0, 1, 0, 1)", "CGContextFillRect(10, 0, 10, 10)",
                  "CGContextRestoreGState()", "CGContextFillRect(20, 0, 10, 10)"}));
}

TEST(core_graphics, a_restore_without_a_save_is_ignored_and_drawing_goes_on) {
    CGRecordingContext canvas(10, 10);
    CGContextRestoreGState(canvas.get());
    CGContextSetRGBFillColor(canvas.get(), 0, 0, 0, 1);
    CGContextFillRect(canvas.get(), CGRectMake(0, 0, 10, 10));
    EXPECT_EQ(canvas.pixel(5, 5), 0xFF000000u);
    // The unmatched restore is not recorded either: the two operations are the colour and the
    // rectangle.
    EXPECT_EQ(canvas.operations().size(), 2u);
}

// There is nothing to read back here; the test passes when none of the calls crashes on the null
// context.
TEST(core_graphics, a_null_context_draws_nothing) {
    CGContextSaveGState(nullptr);
    CGContextSetRGBFillColor(nullptr, 0, 0, 0, 1);
    CGContextFillRect(nullptr, CGRectMake(0, 0, 1, 1));
    CGContextSelectFont(nullptr, "Helvetica", 12, kCGEncodingMacRoman);
    show(nullptr, 0, 0, "x");
    CGContextRestoreGState(nullptr);
}

// Ink rows of the area: where the text went.
std::vector<int> ink_rows(CGRecordingContext& canvas) {
    // The scan goes down from the top and leaves a row at its first pixel that is not white, so
    // rows come out ascending without duplicates: front() is the topmost inked row, back() the
    // lowest.
    std::vector<int> rows;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x)
            if (canvas.pixel(x, y) != 0xFFFFFFFFu) {
                rows.push_back(y);
                break;
            }
    return rows;
}

// The browser's context is flipped (y down): the flipped text matrix sets the text upright
// above its baseline; without it the text hangs upside down below the baseline, as on the
// platform.
TEST(core_graphics, text_follows_the_text_matrix) {
    CGRecordingContext upright(100, 60);
    CGContextSelectFont(upright.get(), "Helvetica", 24, kCGEncodingMacRoman);
    CGContextSetTextMatrix(upright.get(), CGAffineTransformMake(1, 0, 0, -1, 0, 0));
    show(upright.get(), 0, 30, "TT");
    const std::vector<int> above = ink_rows(upright);
    ASSERT_FALSE(above.empty());
    EXPECT_LT(above.front(), 30);
    // One row past the baseline at 30 is tolerated, for ink that spills over the edge.
    EXPECT_LE(above.back(), 31);

    CGRecordingContext hanging(100, 60);
    CGContextSelectFont(hanging.get(), "Helvetica", 24, kCGEncodingMacRoman);
    show(hanging.get(), 0, 30, "TT");
    const std::vector<int> below = ink_rows(hanging);
    ASSERT_FALSE(below.empty());
    EXPECT_GE(below.front(), 29);
    EXPECT_GT(below.back(), 40);
}

TEST(core_graphics, text_bytes_are_mac_roman) {
    CGRecordingContext canvas(10, 10);
    CGContextSelectFont(canvas.get(), "Helvetica", 12, kCGEncodingMacRoman);
    // In Mac Roman 0x8e is é, 0xa5 the bullet and 0xdb the euro sign.
    show(canvas.get(), 0, 0, "caf\x8e \xa5 \xdb");
    CGContextSelectFont(canvas.get(), "Helvetica", 12, kCGEncodingFontSpecific);
    show(canvas.get(), 0, 0, "\x8e");
    // The explicit length of 3 carries the zero byte through; strlen would stop after the "a".
    CGContextShowTextAtPoint(canvas.get(), 0, 0, "a\0b", 3);
    const auto& ops = canvas.operations();
    ASSERT_EQ(ops.size(), 5u);
    // Font selections are recorded too, so the three texts sit at indexes 1, 3 and 4.
    EXPECT_EQ(ops[1].text, "caf\xc3\xa9 \xe2\x80\xa2 \xe2\x82\xac");
    // Under the font-specific encoding the same 0x8e has no known character and becomes U+FFFD, as
    // the zero byte does below.
    EXPECT_EQ(ops[3].text, "\xef\xbf\xbd");
    EXPECT_EQ(ops[4].text,
              "a\xef\xbf\xbd"
              "b");
    EXPECT_EQ(CGRecordingContext::describe(ops[0]), "CGContextSelectFont(\"Helvetica\", 12, 1)");
}

TEST(core_graphics, the_area_is_saved_as_a_png_of_its_size) {
    tirov_test::temp_dir dir;
    CGRecordingContext canvas(123, 45);
    CGContextFillRect(canvas.get(), CGRectMake(0, 0, 1, 1));
    const std::string path = dir.file("area.png");
    std::string error;
    ASSERT_TRUE(canvas.writePNG(path, &error)) << error;
    cairo_surface_t* read = cairo_image_surface_create_from_png(path.c_str());
    // Cairo returns a surface object even when reading fails, so the status has to be checked
    // before the size means anything.
    ASSERT_EQ(cairo_surface_status(read), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(read), 123);
    EXPECT_EQ(cairo_image_surface_get_height(read), 45);
    cairo_surface_destroy(read);

    EXPECT_FALSE(canvas.writePNG(dir.file("no/such/folder/area.png"), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_THROW(CGRecordingContext(-1, 10), std::runtime_error);
}

TEST(core_services, microseconds_count_on_and_never_go_back) {
    UnsignedWide first{};
    Microseconds(&first);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    UnsignedWide second{};
    Microseconds(&second);
    // The counter comes in two 32-bit halves; the low one alone wraps after about 71 minutes.
    const uint64_t a = (static_cast<uint64_t>(first.hi) << 32) | first.lo;
    const uint64_t b = (static_cast<uint64_t>(second.hi) << 32) | second.lo;
    EXPECT_GE(b - a, 20000u);
    // The subtraction is unsigned: a clock that went back would give a huge difference and fail
    // this upper bound.
    EXPECT_LT(b - a, 10000000u);
}

}  // namespace
