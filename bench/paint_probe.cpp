// Starts a program and reports when its window first shows a frame with
// content, the same way for every program measured: the window's pixels are
// read from the X server every few milliseconds, and the first frame where
// enough pixels differ from the window's dominant colour (its background)
// counts. Usage: paint_probe program [args...]; prints "first-content <ms>
// <pid>" and keeps the program running until this probe is ended.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <unordered_map>
#include <vector>

extern char** environ;

namespace {

pid_t child = 0;

void endChild(int) {
  if (child > 0) kill(child, SIGTERM);
  _exit(0);
}

// The top-level client window whose _NET_WM_PID is pid, or 0.
Window windowOf(Display* d, Window w, pid_t pid, Atom pidAtom) {
  Atom type;
  int format;
  unsigned long n = 0, after = 0;
  unsigned char* prop = nullptr;
  if (XGetWindowProperty(d, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &prop) == Success &&
      prop) {
    bool match = n == 1 && pid_t(*reinterpret_cast<unsigned long*>(prop)) == pid;
    XFree(prop);
    XWindowAttributes a;
    if (match && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable && a.width > 200) return w;
  }
  Window root, parent, *kids = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(d, w, &root, &parent, &kids, &count)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < count && !found; ++i) found = windowOf(d, kids[i], pid, pidAtom);
  if (kids) XFree(kids);
  return found;
}

// Share of sampled pixels that are not the dominant colour.
double contentShare(XImage* img) {
  std::unordered_map<unsigned long, int> counts;
  int samples = 0;
  for (int y = 0; y < img->height; y += 4)
    for (int x = 0; x < img->width; x += 4) {
      ++counts[XGetPixel(img, x, y)];
      ++samples;
    }
  int dominant = 0;
  for (const auto& [px, c] : counts) dominant = std::max(dominant, c);
  return samples ? double(samples - dominant) / samples : 0;
}

int ignoreErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: paint_probe program [args...]\n");
    return 2;
  }
  // Text of a few words already covers far more than this share.
  const double threshold = 0.002;
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "paint_probe: no display\n");
    return 2;
  }
  XSetErrorHandler(ignoreErrors);  // the window may go away between calls
  Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
  signal(SIGTERM, endChild);
  signal(SIGINT, endChild);

  const auto t0 = std::chrono::steady_clock::now();
  if (posix_spawn(&child, argv[1], nullptr, nullptr, argv + 1, environ) != 0) {
    std::perror("paint_probe: spawn");
    return 2;
  }
  const auto deadline = t0 + std::chrono::seconds(60);
  Window w = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) {
      std::fprintf(stderr, "paint_probe: the program ended\n");
      return 1;
    }
    if (!w) w = windowOf(d, DefaultRootWindow(d), child, pidAtom);
    if (w) {
      XWindowAttributes a;
      if (XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) {
        if (XImage* img = XGetImage(d, w, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap)) {
          double share = contentShare(img);
          XDestroyImage(img);
          if (share >= threshold) {
            double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            std::printf("first-content %.1f %d\n", ms, int(child));
            std::fflush(stdout);
            for (;;) {
              if (waitpid(child, &status, 0) == child) return 0;
            }
          }
        }
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::fprintf(stderr, "paint_probe: no content within 60 s\n");
  kill(child, SIGTERM);
  return 1;
}
