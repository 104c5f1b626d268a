// StXErrorFilter: the viewer's Xlib error handler, for the life of SDL's video. SDL wakes its
// own wait for events by sending a message to the viewer's window over a second connection to
// the X server. A busy server may handle such a message only after the window has been closed
// at the end, and Xlib's default handler then ends the program with status 1 ("BadWindow",
// X_SendEvent) after a clean quit. A message sent to a window that no longer exists has no one
// to reach and is dropped; every other error goes on to the handler that was there before.
//
// Contract: made before SDL_Init and destroyed after SDL_Quit. SDL puts back, as it quits, the
// handler it found when it started, so that this one is still in place when SDL closes its
// connections and the late error comes in.
#pragma once

// (Xlib's header stays out of this one: its macros, Status among them, would clash with the
// names of the code that makes the filter.)
class StXErrorFilter {
 public:
  StXErrorFilter();
  ~StXErrorFilter();
  StXErrorFilter(const StXErrorFilter&) = delete;
  StXErrorFilter& operator=(const StXErrorFilter&) = delete;
};
