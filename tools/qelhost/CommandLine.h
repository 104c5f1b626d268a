// The options of the qelhost commands, parsed the same way for all of them:
//   every command: FILE (or - for standard input), --chunk N, --bundle PATH, --display-gamma G, --help,
//   --version, and -o OUT where the command writes a file (- for standard output);
//   commands that draw into a window: --window WxH and --rect T,L,B,R; render also --flags F,
//   --background '#RRGGBB', --depth D, --filmstrip STRIP.png and --snapshots N; animate
//   --each PREFIX and --passes N.
#pragma once

#include <string>
#include <vector>

#include <qel/QelPluginHost.h>

struct TCommand;

struct THostOptions {
  bool help = false;
  bool version = false;
  std::string file;
  std::string output;
  std::string bundlePath;   // empty: the default bundle
  SInt32 chunk = 0;         // at most this many bytes per data call; 0: no limit
  double displayGamma = 0;  // set as the platform's display gamma; 0: its default kept

  // The window the object is drawn into and the host rectangle inside it.
  bool haveWindow = false;  // false: the window takes the image's size
  SInt16 windowWidth = 0;
  SInt16 windowHeight = 0;
  bool haveHostRect = false;  // false: the whole window
  Rect hostRect = {0, 0, 0, 0};
  UInt32 displayFlags = 0;
  RGBColor background = {0xFFFF, 0xFFFF, 0xFFFF};
  SInt16 depth = 32;

  // The progressive view: snapshots of the window while the data arrive.
  std::string filmstrip;  // empty: none
  SInt32 snapshots = kDefaultSnapshots;

  // The animation: snapshots of every frame shown over a number of passes.
  std::string eachPrefix;  // empty: no file per frame
  SInt32 passes = 1;

  static constexpr SInt32 kDefaultSnapshots = 6;
  static constexpr SInt32 kMaxPasses = 1000;
  static constexpr SInt32 kMaxSnapshots = 64;
};

// Throws THostError (status 2) for an unknown option, a bad or missing value or a missing FILE.
THostOptions ParseOptions(const TCommand& command, const std::vector<std::string>& args);

// Prints the command's usage on standard output.
void PrintCommandHelp(const TCommand& command);
