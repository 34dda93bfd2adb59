// Test helper: makes an X window with the class names given, marks it as the
// active window on the root (as a window manager would) and leaves both in
// place after it exits.
//
//   x_active_window <instance> <class>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 1;
  const Window root = DefaultRootWindow(display);
  const Window window = XCreateSimpleWindow(display, root, 0, 0, 10, 10, 0, 0, 0);
  XClassHint hint;
  hint.res_name = argv[1];
  hint.res_class = argv[2];
  XSetClassHint(display, window, &hint);
  const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  const long id = static_cast<long>(window);
  XChangeProperty(display, root, active, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&id), 1);
  XSetCloseDownMode(display, RetainPermanent);
  XCloseDisplay(display);
  std::printf("0x%lx\n", static_cast<unsigned long>(window));
  return 0;
}
