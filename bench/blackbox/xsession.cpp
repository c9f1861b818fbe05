/*
 * Drives a program through an X server and times how it responds. Input methods send fake events
 * and return the moment just before the flush; the caller passes that moment as `since` to
 * wait_mapped, settle or wait_painted. Those waits call pump(), the one place where events are
 * read, which turns them into the records in paints_ and mapped_ that the waits search. Events are
 * stamped when read, so a wait should follow its input directly.
 */
#include "xsession.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace blackbox {

namespace {

// A text cursor's blink repaints a strip at most this wide (its width and
// some room on either side) and a line high, twice a second for as long as
// an entry has the focus; painting of anything else is wider or square.
constexpr int CARET_WIDTH = 12;
// Both limits are inclusive, and the strip must be taller than wide: 2x20 counts as a caret, 12x12
// and 2x41 do not.
constexpr int CARET_HEIGHT = 40;

bool tracing() { return std::getenv("FOLIVRA_BLACKBOX_TRACE") != nullptr; }

// Trace lines carry the time since the session began.
const Clock::time_point SESSION_START = Clock::now();
double since_start(Clock::time_point at) { return ms_between(SESSION_START, at); }

}  // namespace

double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

XSession::XSession() {
  dpy_ = XOpenDisplay(nullptr);
  if (!dpy_) throw std::runtime_error("no X display (run under bench/blackbox/run)");
  root_ = DefaultRootWindow(dpy_);
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(dpy_, &event, &error, &major, &minor)) throw std::runtime_error("the X server has no XTEST");
  // Stores the extension's event base, which the server assigns; pump() adds XDamageNotify to it
  // to recognise damage events.
  if (!XDamageQueryExtension(dpy_, &damage_event_, &error)) throw std::runtime_error("the X server has no DAMAGE");
  XFixesQueryExtension(dpy_, &event, &error);
  XFixesQueryVersion(dpy_, &major, &minor);
  // Damage on the root window takes in the painting of every window on it.
  damage_ = XDamageCreate(dpy_, root_, XDamageReportRawRectangles);
  // Reports windows mapped as direct children of the root, which covers both window manager frames
  // and popups.
  XSelectInput(dpy_, root_, SubstructureNotifyMask);
  // A window manager announces itself on the root window.
  const Atom check = XInternAtom(dpy_, "_NET_SUPPORTING_WM_CHECK", False);
  const auto start = Clock::now();
  for (;;) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // A property that does not exist still returns Success, with no items, so the item count is
    // what shows that a window manager is there.
    const bool found = XGetWindowProperty(dpy_, root_, check, 0, 1, False, XA_WINDOW, &type, &format, &items, &after,
                                          &data) == Success &&
                       items == 1;
    if (data) XFree(data);
    if (found) break;
    if (ms_between(start, Clock::now()) > 10000) throw std::runtime_error("no window manager on the display");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Waits until the server has handled the requests above, so damage and map events are being
  // reported before any input is sent. False keeps events that are already queued.
  XSync(dpy_, False);
}

XSession::~XSession() {
  if (dpy_) XCloseDisplay(dpy_);
}

int XSession::screen_width() const { return DisplayWidth(dpy_, DefaultScreen(dpy_)); }
int XSession::screen_height() const { return DisplayHeight(dpy_, DefaultScreen(dpy_)); }

Clock::time_point XSession::key(const char* keysym, std::initializer_list<const char*> modifiers) {
  const auto code = [this](const char* name) { return XKeysymToKeycode(dpy_, XStringToKeysym(name)); };
  for (const char* m : modifiers) XTestFakeKeyEvent(dpy_, code(m), True, CurrentTime);
  XTestFakeKeyEvent(dpy_, code(keysym), True, CurrentTime);
  // Taken before the flush, so the measured time includes sending the press. The release goes out
  // in a second flush and is not part of it.
  const auto at = Clock::now();
  if (tracing()) std::fprintf(stderr, "%9.1f key %s\n", since_start(at), keysym);
  XFlush(dpy_);
  XTestFakeKeyEvent(dpy_, code(keysym), False, CurrentTime);
  for (const char* m : modifiers) XTestFakeKeyEvent(dpy_, code(m), False, CurrentTime);
  XFlush(dpy_);
  return at;
}

void XSession::type(const std::string& ascii) {
  for (const char c : ascii) {
    // The character itself serves as the keysym name, as works for letters and digits; punctuation
    // has names of its own, such as "period".
    const char name[2] = {c, 0};
    key(name);
  }
}

void XSession::move_pointer(int x, int y) {
  XTestFakeMotionEvent(dpy_, -1, x, y, CurrentTime);
  XFlush(dpy_);
}

Clock::time_point XSession::click(int x, int y) {
  // A fake button event carries no position, so the pointer has to be there first.
  move_pointer(x, y);
  XTestFakeButtonEvent(dpy_, 1, True, CurrentTime);
  const auto at = Clock::now();
  if (tracing()) std::fprintf(stderr, "%9.1f click %d,%d\n", since_start(at), x, y);
  XFlush(dpy_);
  XTestFakeButtonEvent(dpy_, 1, False, CurrentTime);
  XFlush(dpy_);
  return at;
}

Clock::time_point XSession::wheel(bool away) {
  // X reports a wheel step as a press and release of button 4 or 5. It goes to the window under
  // the pointer, so place that with move_pointer first.
  const unsigned int button = away ? 4 : 5;
  XTestFakeButtonEvent(dpy_, button, True, CurrentTime);
  const auto at = Clock::now();
  if (tracing()) std::fprintf(stderr, "%9.1f wheel %s\n", since_start(at), away ? "away" : "towards");
  XFlush(dpy_);
  XTestFakeButtonEvent(dpy_, button, False, CurrentTime);
  XFlush(dpy_);
  return at;
}

void XSession::pump(int wait_ms) {
  // Xlib may already have read events into its own queue, where poll() on the socket would not see
  // them. XPending also flushes requests still waiting to be sent.
  if (!XPending(dpy_)) {
    pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
    poll(&p, 1, wait_ms);
  }
  while (XPending(dpy_)) {
    XEvent e;
    XNextEvent(dpy_, &e);
    const auto at = Clock::now();
    if (e.type == damage_event_ + XDamageNotify) {
      // With raw rectangles each damage event carries its own area and keeps coming without the
      // damage being subtracted. Areas are in root coordinates, as the damage is on the root
      // window.
      const auto& d = reinterpret_cast<const XDamageNotifyEvent&>(e);
      const bool caret = d.area.width <= CARET_WIDTH && d.area.height <= CARET_HEIGHT && d.area.height > d.area.width;
      paints_.push_back({at, caret, d.area});
      if (tracing())
        std::fprintf(stderr, "%9.1f paint %d,%d %dx%d%s\n", since_start(at), d.area.x, d.area.y, d.area.width,
                     d.area.height, caret ? " (caret)" : "");
    } else if (e.type == MapNotify && e.xmap.event == root_) {
      Mapped m;
      // Override-redirect windows bypass the window manager, so they have no frame to search and
      // are their own client.
      m.popup = e.xmap.override_redirect;
      m.client = m.popup ? e.xmap.window : client_of(e.xmap.window);
      m.title = title_of(m.client);
      m.at = at;
      mapped_.push_back(m);
      if (tracing())
        std::fprintf(stderr, "%9.1f mapped %s \"%s\"\n", since_start(at), m.popup ? "popup" : "window",
                     m.title.c_str());
    }
  }
  // Only the recent past is asked for; older records would only grow.
  const auto horizon = Clock::now() - std::chrono::seconds(120);
  std::erase_if(paints_, [&](const Paint& p) { return p.at < horizon; });
  std::erase_if(mapped_, [&](const Mapped& m) { return m.at < horizon; });
}

std::optional<Mapped> XSession::wait_mapped(Clock::time_point since, const std::function<bool(const Mapped&)>& accept,
                                            int timeout_ms) {
  const auto start = Clock::now();
  for (;;) {
    // Records are searched before the timeout is checked, so a window already seen is found
    // without waiting. They are in order of arrival, so the earliest match wins.
    for (const Mapped& m : mapped_)
      if (m.at >= since && accept(m)) return m;
    if (ms_between(start, Clock::now()) > timeout_ms) return std::nullopt;
    pump(5);
  }
}

// Quiet is counted from the last paint after `since`, or from `since` itself if there was none.
// With quiet_ms 200 and paints at 30 and 80 ms, it returns 80 at about 280 ms. The timeout runs
// from the call, not from `since`.
std::optional<double> XSession::settle(Clock::time_point since, int quiet_ms, int timeout_ms) {
  const auto start = Clock::now();
  for (;;) {
    // Reads what is waiting before judging, so that paints still in the queue are not taken for
    // quiet.
    pump(2);
    Clock::time_point last = since;
    for (const Paint& p : paints_)
      if (!p.caret && p.at > last) last = p.at;
    const auto now = Clock::now();
    if (ms_between(last, now) >= quiet_ms) return last == since ? 0.0 : ms_between(since, last);
    if (ms_between(start, now) > timeout_ms) return std::nullopt;
  }
}

bool XSession::wait_painted(Clock::time_point since, const std::function<bool(const XRectangle&)>& accept,
                            int timeout_ms) {
  const auto start = Clock::now();
  for (;;) {
    // Caret paints are not filtered out here as they are in settle(); `accept` sees every
    // rectangle and must reject them by size or place.
    for (const Paint& p : paints_)
      if (p.at >= since && accept(p.area)) return true;
    if (ms_between(start, Clock::now()) > timeout_ms) return false;
    pump(5);
  }
}

std::pair<int, int> XSession::origin(Window w) {
  int x = 0, y = 0;
  Window child = 0;
  XTranslateCoordinates(dpy_, w, root_, 0, 0, &x, &y, &child);
  return {x, y};
}

std::pair<int, int> XSession::size(Window w) {
  XWindowAttributes a{};
  XGetWindowAttributes(dpy_, w, &a);
  return {a.width, a.height};
}

void XSession::client_message(Window w, const char* type, std::initializer_list<long> data, Window to, long mask) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(dpy_, type, False);
  e.xclient.format = 32;
  int i = 0;
  // The event holds five longs, so `data` must not be longer; those not given stay zero.
  for (const long d : data) e.xclient.data.l[i++] = d;
  XSendEvent(dpy_, to, False, mask, &e);
  XFlush(dpy_);
}

void XSession::close(Window w) {
  // With an empty event mask the server delivers the event to the client that created the window,
  // so the program itself handles the request and may ask before closing.
  client_message(w, "WM_PROTOCOLS", {static_cast<long>(XInternAtom(dpy_, "WM_DELETE_WINDOW", False)), CurrentTime}, w,
                 NoEventMask);
}

void XSession::unmaximize(Window w) {
  client_message(
      w, "_NET_WM_STATE",
      {0,  // remove
       static_cast<long>(XInternAtom(dpy_, "_NET_WM_STATE_MAXIMIZED_VERT", False)),
       static_cast<long>(XInternAtom(dpy_, "_NET_WM_STATE_MAXIMIZED_HORZ", False)), 1},  // from an application
      root_, SubstructureRedirectMask | SubstructureNotifyMask);
}

Clock::time_point XSession::resize(Window w, int width, int height) {
  // The window manager holds substructure redirection on the frame, so this reaches it as a
  // request, and the size it grants may differ. Read the result with size().
  XResizeWindow(dpy_, w, static_cast<unsigned int>(width), static_cast<unsigned int>(height));
  const auto at = Clock::now();
  if (tracing()) std::fprintf(stderr, "%9.1f resize %dx%d\n", since_start(at), width, height);
  XFlush(dpy_);
  return at;
}

Clock::time_point XSession::expose(Window w) {
  // Zero width and height mean up to the window's far edges, and True asks for the expose event.
  XClearArea(dpy_, w, 0, 0, 0, 0, True);
  const auto at = Clock::now();
  if (tracing()) std::fprintf(stderr, "%9.1f expose\n", since_start(at));
  XFlush(dpy_);
  return at;
}

Window XSession::client_of(Window frame) {
  // The program's window is the frame's descendant that carries a title.
  if (!title_of(frame).empty()) return frame;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  // Searches depth first and stops at the first titled descendant. If there is none, the frame
  // itself comes back, which is why the recursive call's result is tested for a title again.
  if (!XQueryTree(dpy_, frame, &root, &parent, &children, &count)) return frame;
  Window found = 0;
  for (unsigned int i = 0; i < count && !found; ++i) {
    const Window inner = client_of(children[i]);
    if (!title_of(inner).empty()) found = inner;
  }
  if (children) XFree(children);
  return found ? found : frame;
}

std::string XSession::title_of(Window w) {
  const Atom net_name = XInternAtom(dpy_, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(dpy_, "UTF8_STRING", False);
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  // The length is in 32-bit units, so up to 4096 bytes are read. The items are bytes here, as
  // UTF-8 text is stored in 8-bit format.
  if (XGetWindowProperty(dpy_, w, net_name, 0, 1024, False, utf8, &type, &format, &items, &after, &data) == Success &&
      data)
    title.assign(reinterpret_cast<const char*>(data), items);
  if (data) XFree(data);
  // Windows without the UTF-8 name fall back to the older WM_NAME; with neither, the title is
  // empty, which client_of() takes as "not the program's window".
  if (title.empty()) {
    char* name = nullptr;
    if (XFetchName(dpy_, w, &name) && name) title = name;
    if (name) XFree(name);
  }
  return title;
}

}  // namespace blackbox
