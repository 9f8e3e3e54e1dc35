// The host's drawing road, run as a browser runs: tirov_host with the window test plug-in, the
// frame-rate label switched on, the drawing traced and the area saved as a PNG.
#include <cairo.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "support/command.h"
#include "support/temp_dir.h"

namespace {

using tirov_test::run_command;
using tirov_test::shell_quote;

tirov_test::command_result run_host(const std::string& options, const std::string& page) {
    return run_command(shell_quote(TIROV_HOST) + " " + options + " --module " +
                       shell_quote(WINDOW_PLUGIN) + " " + shell_quote(page) + " 2>&1");
}

// 0xAARRGGBB of a pixel of a PNG surface.
uint32_t pixel(cairo_surface_t* image, int x, int y) {
    const unsigned char* row =
        cairo_image_surface_get_data(image) + y * cairo_image_surface_get_stride(image);
    return reinterpret_cast<const uint32_t*>(row)[x];
}

TEST(host_drawing, the_label_is_drawn_over_the_plugins_area_and_saved_as_png) {
    tirov_test::temp_dir dir;
    const std::string png = dir.file("drawn.png");
    const auto run = run_host("--trace --screenshot " + shell_quote(png), DRAWING_PAGE);
    ASSERT_EQ(run.exit_code, 0) << run.output;
    const std::string& out = run.output;
    EXPECT_EQ(out.find("breach"), std::string::npos) << out;

    // The first paint: the whole area, the plug-in's blue, then the label with its 400 x 24
    // band and its text.
    EXPECT_TRUE(std::regex_search(
        out, std::regex("NPP_HandleEvent\\(npp=0x[0-9a-f]+, NPCocoaEventDrawRect 0,0 400x60\\)")))
        << out;
    const char* const first_paint[] = {
        "draw: CGContextSetRGBFillColor(0.2, 0.4, 0.8, 1)",
        "draw: CGContextFillRect(0, 0, 400, 60)",
        "draw: CGContextSaveGState()",
        "draw: CGContextSetRGBFillColor(0, 0, 0, 1)",
        "draw: CGContextFillRect(0, 0, 400, 24)",
        "draw: CGContextSelectFont(\"Helvetica\", 24, 1)",
        "draw: CGContextShowTextAtPoint(0, 19, \"CoreGraphics inf fps #0\")",
        "draw: CGContextRestoreGState()",
    };
    std::size_t at = 0;
    for (const char* line : first_paint) {
        const std::size_t found = out.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << " in order, in:\n" << out;
        at = found;
    }
    // Repaints asked for from the timers and the worker reach the browser's invalidation on the
    // main thread (any other thread is a breach) and draw the label again.
    EXPECT_NE(out.find("NPN_InvalidateRect"), std::string::npos) << out;
    EXPECT_NE(out.find("NPN_ScheduleTimer"), std::string::npos) << out;
    EXPECT_TRUE(std::regex_search(out, std::regex("CoreGraphics [0-9]+\\.[0-9] fps #1\""))) << out;

    cairo_surface_t* image = cairo_image_surface_create_from_png(png.c_str());
    ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(image), 400);
    EXPECT_EQ(cairo_image_surface_get_height(image), 60);
    EXPECT_EQ(pixel(image, 399, 1), 0xFF000000u);   // the label's band
    EXPECT_EQ(pixel(image, 200, 40), 0xFF3366CCu);  // the plug-in's blue below it
    int green = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 400; ++x)
            if (((pixel(image, x, y) >> 8) & 0xFF) > 0x80) ++green;
    EXPECT_GT(green, 50);  // the text
    cairo_surface_destroy(image);
}

TEST(host_drawing, a_screenshot_without_a_drawing_area_or_a_place_to_go_fails) {
    tirov_test::temp_dir dir;
    // Without the CoreGraphics model the plug-in has no area.
    auto run = run_host("--no-coregraphics --screenshot " + shell_quote(dir.file("none.png")),
                        DRAWING_PAGE);
    EXPECT_EQ(run.exit_code, 3) << run.output;
    EXPECT_NE(run.output.find("tirov_host: no plug-in drawing area for the screenshot"),
              std::string::npos)
        << run.output;

    run = run_host("--screenshot " + shell_quote(dir.file("no/such/folder.png")), DRAWING_PAGE);
    EXPECT_EQ(run.exit_code, 3) << run.output;
    EXPECT_NE(run.output.find("tirov_host: cannot write the screenshot"), std::string::npos)
        << run.output;
}

}  // namespace
