// The viewer's X error filter against a real X server and SDL: a message that reaches a window
// after it was closed (what happens to SDL's wake-up message when the viewer quits on a busy
// server) no longer ends the program, also when the error comes in after SDL_Quit, where SDL
// has put back the handler it found; any other error still ends it as Xlib's default does.
#include <gtest/gtest.h>

#include <unistd.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include "ViewerTesting.h"
#include "XErrorFilter.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

enum class TLateRequest { kMessage, kMap };

// In the death test's child: SDL's window is closed, then another connection sends it a message
// (or asks to map it); SDL quits before the error is read. Ends with status 0 when the program
// goes on, 3 when the scene could not be set up.
[[noreturn]] void RequestToAClosedWindow(bool filter, TLateRequest request) {
#if defined(__SANITIZE_ADDRESS__)
  // The child may end through Xlib's exit, where the leak checker would report what SDL's
  // D-Bus keeps (the fixture's suppressions are read only as a program starts).
  __lsan_disable();
#endif
  std::unique_ptr<StXErrorFilter> errors;
  if (filter) errors = std::make_unique<StXErrorFilter>();
  if (SDL_Init(SDL_INIT_VIDEO) != 0) _exit(3);
  SDL_Window* window = SDL_CreateWindow("closed", 0, 0, 16, 16, SDL_WINDOW_HIDDEN);
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) _exit(3);
  const Window closed = info.info.x11.window;
  Display* other = XOpenDisplay(nullptr);
  if (other == nullptr) _exit(3);
  SDL_DestroyWindow(window);
  XSync(info.info.x11.display, False);  // the window is gone on the server
  if (request == TLateRequest::kMessage) {
    XEvent message = {};
    message.xclient.type = ClientMessage;
    message.xclient.window = closed;
    message.xclient.message_type = XInternAtom(other, "QEL_WAKE", False);
    message.xclient.format = 8;
    XSendEvent(other, closed, False, NoEventMask, &message);
  } else {
    XMapWindow(other, closed);
  }
  XFlush(other);
  SDL_Quit();
  XSync(other, False);  // the error comes in here
  _exit(0);
}

using QelviewXErrorsDeathTest = Qelview;

TEST_F(QelviewXErrorsDeathTest, AMessageToAClosedWindowIsDroppedAndOtherErrorsStillEnd) {
  GTEST_FLAG_SET(death_test_style, "fast");
  // Without the filter the message's error ends the program: the scene does provoke it.
  EXPECT_EXIT(RequestToAClosedWindow(false, TLateRequest::kMessage), testing::ExitedWithCode(1), "BadWindow");
  EXPECT_EXIT(RequestToAClosedWindow(true, TLateRequest::kMessage), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(RequestToAClosedWindow(true, TLateRequest::kMap), testing::ExitedWithCode(1), "X_MapWindow");
}

}  // namespace
