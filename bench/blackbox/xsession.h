#pragma once
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

// The program as the user meets it on an X server: windows that appear,
// what they paint (damage reports), and keys and clicks sent as X input
// (XTEST), all read from one connection of our own.
namespace blackbox {

using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point from, Clock::time_point to);

// A top-level window mapped on the screen: a window manager's frame (with
// the program's own window inside) or a popup the program placed itself.
struct Mapped {
  Window client = 0;  // the program's window
  bool popup = false;
  std::string title;
  Clock::time_point at;
};

class XSession {
 public:
  // Opens $DISPLAY; throws when the server lacks XTEST or DAMAGE, or when no
  // window manager comes up within ten seconds.
  XSession();
  ~XSession();
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  int screen_width() const;
  int screen_height() const;

  // Input, sent at once; each returns the time the press left for the server.
  Clock::time_point key(const char* keysym, std::initializer_list<const char*> modifiers = {});
  void type(const std::string& ascii);
  Clock::time_point click(int x, int y);
  // One step of the mouse wheel at the pointer: away from the user (button
  // 4, what zooms in) or towards (button 5).
  Clock::time_point wheel(bool away);
  void move_pointer(int x, int y);

  // The next window mapped after `since` for which `accept` holds, within
  // `timeout_ms`.
  std::optional<Mapped> wait_mapped(Clock::time_point since, const std::function<bool(const Mapped&)>& accept,
                                    int timeout_ms);
  // Waits until nothing has been painted for `quiet_ms` and returns the time
  // from `since` to the last paint after it (0 when nothing was painted);
  // none when painting went on for `timeout_ms`. A text cursor's blink is no
  // paint: it never ends.
  std::optional<double> settle(Clock::time_point since, int quiet_ms, int timeout_ms);
  // Waits for the first paint after `since` whose rectangle on the screen
  // `accept` takes (a panel's area, not the button that asked for it), for
  // the program may be busy longer than any pause that ends a settle;
  // false when none came within `timeout_ms`.
  bool wait_painted(Clock::time_point since, const std::function<bool(const XRectangle&)>& accept, int timeout_ms);
  // The window's top-left corner on the screen.
  std::pair<int, int> origin(Window w);
  // The window's size.
  std::pair<int, int> size(Window w);
  // Asks the window to close, as the window manager's close button does.
  void close(Window w);
  // Takes the window out of its maximized state, through the window manager.
  void unmaximize(Window w);
  // Asks for the window's new size, as a drag of its frame's edge does
  // through the window manager; returns the time the request left.
  Clock::time_point resize(Window w, int width, int height);
  // Has the server tell the window that all of it must be drawn again, as
  // when a window that covered it goes (an expose); returns the time the
  // request left.
  Clock::time_point expose(Window w);

 private:
  // Reads what the server sent, waiting up to `wait_ms` for the first event.
  void pump(int wait_ms);
  Window client_of(Window frame);
  std::string title_of(Window w);
  // Sends the client message `type` about window `w` with up to five longs,
  // to `to` with `mask` (the window itself, or the root for the window manager).
  void client_message(Window w, const char* type, std::initializer_list<long> data, Window to, long mask);

  struct Paint {
    Clock::time_point at;
    bool caret;
    XRectangle area;
  };
  Display* dpy_ = nullptr;
  Window root_ = 0;
  int damage_event_ = 0;
  Damage damage_ = 0;
  std::vector<Paint> paints_;
  std::vector<Mapped> mapped_;
};

}  // namespace blackbox
