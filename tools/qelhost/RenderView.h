// TRenderView: the host's window and what is drawn into it, shared by the commands that draw
// the object as a host does (render, animate). The window is made once its size is known: at
// once with --window, else when the object reports its rectangle; it is erased to the
// background when made.
#pragma once

#include <memory>

#include "CommandLine.h"
#include "HostSession.h"
#include "WindowPort.h"

class TRenderView {
 public:
  TRenderView(const THostOptions& options, THostSession& session) : fOptions(options), fSession(session) {}

  // Makes and erases the window when it can be made; answers whether it exists.
  bool Ensure();

  Rect HostRect() const { return fOptions.haveHostRect ? fOptions.hostRect : fWindow->Bounds(); }

  // Displays the object into the window; answers the entry point's result.
  OSErr Display();

  TWindowPort& Window() { return *fWindow; }

 private:
  const THostOptions& fOptions;
  THostSession& fSession;
  std::unique_ptr<TWindowPort> fWindow;
};

// Prints the window, the flags, the host rectangle and the display rectangle the object chose.
void PrintPlacement(const TPluginApi& api, QelPluginRef object, TRenderView& view, const THostOptions& options);
