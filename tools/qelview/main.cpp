// qelview: a desktop image viewer over the plug-in bundles. See kViewerUsage for its command
// line; Viewer.h for what it does.
#include <cstdio>
#include <exception>

#include <SDL.h>

#include <qelplatform/QelPlatformHost.h>

#include "HostError.h"
#include "Viewer.h"
#include "ViewerOptions.h"
#include "XErrorFilter.h"

namespace {

// SDL's video subsystem for the life of the program, with the X error filter around it.
class StSdlVideo {
 public:
  StSdlVideo() {
    // The window surface stays in memory: no OpenGL behind it, so any X server will do.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
      throw THostError(kExitUnusable, std::string("cannot start SDL's video: ") + SDL_GetError());
  }
  ~StSdlVideo() { SDL_Quit(); }
  StSdlVideo(const StSdlVideo&) = delete;
  StSdlVideo& operator=(const StSdlVideo&) = delete;

 private:
  StXErrorFilter fXErrors;  // made before SDL_Init, undone after SDL_Quit
};

}  // namespace

int main(int argc, char** argv) {
  try {
    const TViewerOptions options = ParseViewerOptions(argc, argv);
    if (options.help) {
      std::fputs(kViewerUsage, stdout);
      return 0;
    }
    if (options.version) {
      std::puts("qelview " QELVIEW_VERSION);
      return 0;
    }
    QelSetDisplayGamma(options.displayGamma);
    StSdlVideo video;
    TViewer viewer(options);
    return viewer.Run();
  } catch (const THostError& error) {
    std::fprintf(stderr, "qelview: %s\n", error.what());
    return error.Status();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "qelview: %s\n", error.what());
    return 2;
  }
}
