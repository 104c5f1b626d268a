// TTextOverlay: lines of text drawn by the viewer over its window port: the help (h or ?)
// and the messages of files it cannot show, or shows only in part. The glyphs come from
// SDL2_ttf with the system's sans-serif font as fontconfig names it (Debian's
// fonts-dejavu-core), so file names and messages in any script the font covers are shown as
// they are.
//
// Contract: the constructor never throws; when no font can be found or opened, Usable() is
// false and Draw draws nothing (the title and standard error still carry every message).
// Draw puts the lines, white, in a box of dark translucent grey at the given place, clipped to
// the port; it changes only the pixels of the box. Main thread only (SDL_ttf is not
// thread-safe).
#pragma once

#include <string>
#include <vector>

#include "WindowPort.h"

typedef struct _TTF_Font TTF_Font;

class TTextOverlay {
 public:
  enum class TPlace { kCentre, kBottom };

  TTextOverlay();
  ~TTextOverlay();
  TTextOverlay(const TTextOverlay&) = delete;
  TTextOverlay& operator=(const TTextOverlay&) = delete;

  bool Usable() const { return fFont != nullptr; }
  void Draw(TWindowPort& port, const std::vector<std::string>& lines, TPlace place);
  // The height of the box that Draw puts at the bottom for one line.
  int BottomBoxHeight() const;

 private:
  TTF_Font* fFont = nullptr;
  bool fStarted = false;
};
