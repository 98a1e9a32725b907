// Watches one pixel of the X screen for the benchmark.
//
//   morv-bench-pixel X Y RRGGBB TIMEOUT_MS [--until-not]
//
// Prints "ready" once connected, then polls the root window's pixel at X,Y
// every 2 ms until it has the colour RRGGBB (or, with --until-not, until it
// no longer has it) and prints the CLOCK_MONOTONIC time of that moment in
// seconds. Exits 1 when TIMEOUT_MS passes first.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

double now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

int ignore_errors(Display*, XErrorEvent*) { return 0; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s X Y RRGGBB TIMEOUT_MS [--until-not]\n", argv[0]);
    return 2;
  }
  const int x = std::atoi(argv[1]);
  const int y = std::atoi(argv[2]);
  const unsigned long want = std::strtoul(argv[3], nullptr, 16);
  const double timeout = std::atof(argv[4]) / 1000.0;
  const bool until_not = argc > 5 && std::strcmp(argv[5], "--until-not") == 0;

  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "cannot open the display\n");
    return 2;
  }
  XSetErrorHandler(ignore_errors);
  const Window root = DefaultRootWindow(display);
  std::printf("ready\n");
  std::fflush(stdout);

  const double start = now();
  const timespec pause{0, 2'000'000};
  for (;;) {
    const double t = now();
    if (XImage* image = XGetImage(display, root, x, y, 1, 1, AllPlanes, ZPixmap)) {
      const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFFUL;
      XDestroyImage(image);
      if ((pixel == want) != until_not) {
        std::printf("%.6f\n", t);
        std::fflush(stdout);
        XCloseDisplay(display);
        return 0;
      }
    }
    if (t - start > timeout) {
      XCloseDisplay(display);
      return 1;
    }
    nanosleep(&pause, nullptr);
  }
}
