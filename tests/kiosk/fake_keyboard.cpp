// Stands in for an XEmbed keyboard program: makes a small window, prints its id (also into the file named by
// FAKE_KEYBOARD_ID_FILE, for the test) and waits to be ended.
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main()
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return 1;
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t background = screen->white_pixel;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 400, 150, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, &background);
    xcb_flush(c);
    std::printf("%u\n", window);
    std::fflush(stdout);
    if (const char *idFile = std::getenv("FAKE_KEYBOARD_ID_FILE")) {
        if (FILE *f = std::fopen(idFile, "w")) {
            std::fprintf(f, "%u\n", window);
            std::fclose(f);
        }
    }
    for (;;)
        pause();
}
