// Checks the demo page's screenshot: the plug-in's 400 x 24 area, which the frame-rate label
// covers, black with the label's green text.
//   tirov_demo_label_check FILE.png
#include <cairo.h>

#include <cstdint>
#include <iostream>

namespace {

const int label_width = 400;
const int label_height = 24;

// Rows are found by the stride, in bytes, because cairo may pad them beyond the width. Pixels are
// read as 32-bit values with alpha in the top byte, so opaque black is 0xFF000000.
uint32_t pixel(cairo_surface_t* image, int x, int y) {
    const unsigned char* row =
        cairo_image_surface_get_data(image) + y * cairo_image_surface_get_stride(image);
    return reinterpret_cast<const uint32_t*>(row)[x];
}

// Prints one finding and returns the exit status, 0 or 1. The load status has to be tested first:
// a failed surface has no pixels to read.
int check(cairo_surface_t* image) {
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        std::cout << "not a PNG file: " << cairo_status_to_string(cairo_surface_status(image));
        return 1;
    }
    const int width = cairo_image_surface_get_width(image);
    const int height = cairo_image_surface_get_height(image);
    if (width != label_width || height != label_height) {
        std::cout << "the image is " << width << " x " << height << ", not the label's "
                  << label_width << " x " << label_height;
        return 1;
    }
    cairo_surface_flush(image);
    if (pixel(image, label_width - 1, 1) != 0xFF000000u) {
        std::cout << "no label: the top right corner is not black";
        return 1;
    }
    // Green is bits 8 to 15 of a pixel; 0x00FF00 gives 255 and counts, while 128 or less does not.
    // At least 51 such pixels must be found.
    int green = 0;
    for (int y = 0; y < label_height; ++y)
        for (int x = 0; x < label_width; ++x)
            if (((pixel(image, x, y) >> 8) & 0xFF) > 0x80) ++green;
    if (green <= 50) {
        std::cout << "no label text: " << green << " green pixels";
        return 1;
    }
    std::cout << "the frame-rate label, " << green << " green pixels";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: tirov_demo_label_check FILE.png\n";
        return 2;
    }
    cairo_surface_t* image = cairo_image_surface_create_from_png(argv[1]);
    // A failed load still yields a surface, one that carries the error, so check can report it and
    // the destroy below is valid.
    const int status = check(image);
    std::cout << std::endl;
    cairo_surface_destroy(image);
    return status;
}
