// Holds the F11 key grab on the X11 root window, as another program that took F11 would, until killed.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <stdio.h>
#include <unistd.h>

static int failed;

static int OnError(Display *display, XErrorEvent *error)
{
    (void)display;
    (void)error;
    failed = 1;
    return 0;
}

int main(void)
{
    Display *display = XOpenDisplay(NULL);
    if (!display)
        return 1;
    XSetErrorHandler(OnError);
    KeyCode f11 = XKeysymToKeycode(display, XK_F11);
    unsigned int lockMasks[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
    for (int i = 0; i < 4; ++i)
        XGrabKey(display, f11, lockMasks[i], DefaultRootWindow(display), True, GrabModeAsync, GrabModeAsync);
    XSync(display, False);
    puts(failed ? "failed" : "grabbed");
    fflush(stdout);
    for (;;)
        pause();
}
