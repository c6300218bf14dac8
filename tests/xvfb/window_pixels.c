/* Prints the colours of a window at the points given, as #RRGGBB, then a checksum of all its
 * pixels: what a test reads of a window, and whether it changed, in one quick process (on an
 * emulated CPU every process started takes long). Usage: window_pixels WINDOW-ID [X Y]... */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>

/* A channel of a pixel, by its mask, as 0..255. */
static unsigned long channel(unsigned long pixel, unsigned long mask) {
    if (mask == 0) {
        return 0;
    }
    unsigned long value = (pixel & mask) >> __builtin_ctzl(mask);
    unsigned long top = mask >> __builtin_ctzl(mask);
    return value * 255 / top;
}

int main(int argc, char** argv) {
    if (argc < 2 || argc % 2 != 0) {
        fprintf(stderr, "usage: %s WINDOW-ID [X Y]...\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (display == NULL) {
        fprintf(stderr, "window_pixels: cannot open the display\n");
        return 1;
    }
    Window window = (Window)strtoul(argv[1], NULL, 0);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) {
        fprintf(stderr, "window_pixels: no window %s\n", argv[1]);
        return 1;
    }
    XImage* image = XGetImage(display, window, 0, 0, (unsigned)attributes.width,
                              (unsigned)attributes.height, AllPlanes, ZPixmap);
    if (image == NULL) {
        fprintf(stderr, "window_pixels: cannot read window %s\n", argv[1]);
        return 1;
    }
    for (int i = 2; i + 1 < argc; i += 2) {
        unsigned long pixel = XGetPixel(image, atoi(argv[i]), atoi(argv[i + 1]));
        printf("#%02lX%02lX%02lX ", channel(pixel, image->red_mask),
               channel(pixel, image->green_mask), channel(pixel, image->blue_mask));
    }
    unsigned long sum = 5381;
    for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x) {
            sum = sum * 33 ^ XGetPixel(image, x, y);
        }
    }
    printf("%016lx\n", sum);
    XDestroyImage(image);
    XCloseDisplay(display);
    return 0;
}
