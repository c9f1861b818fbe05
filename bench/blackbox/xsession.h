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
  // The window's top-left corner on the screen.
  std::pair<int, int> origin(Window w);
  // The window's size.
  std::pair<int, int> size(Window w);
  // Asks the window to close, as the window manager's close button does.
  void close(Window w);

 private:
  // Reads what the server sent, waiting up to `wait_ms` for the first event.
  void pump(int wait_ms);
  Window client_of(Window frame);
  std::string title_of(Window w);

  struct Paint {
    Clock::time_point at;
    bool caret;
  };
  Display* dpy_ = nullptr;
  Window root_ = 0;
  int damage_event_ = 0;
  Damage damage_ = 0;
  std::vector<Paint> paints_;
  std::vector<Mapped> mapped_;
};

}  // namespace blackbox
