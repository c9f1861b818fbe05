#pragma once
#include <cstdio>
#include <exception>
#include <type_traits>
#include <utility>

// Qt does not carry exceptions through its event loop. Every handler bound
// to a button, selection or event runs inside this guard: an error ends only
// that handler, is written to standard error, and the windows stay usable.
// The handler receives the signal's arguments when it takes them.
namespace ui {

template <typename F>
auto guarded(F f) {
  return [f = std::move(f)](auto&&... args) mutable -> void {
    try {
      // Both tests are needed: clang instantiates the call operator for
      // every argument count Qt probes.
      if constexpr (std::is_invocable_v<F&, decltype(args)...>)
        f(std::forward<decltype(args)>(args)...);
      else if constexpr (std::is_invocable_v<F&>)
        f();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "error in handler: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "error in handler: unknown error\n");
    }
  };
}

}  // namespace ui
