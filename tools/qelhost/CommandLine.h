// The options every qelhost command takes, parsed the same way for all of them:
//   FILE (or - for standard input), --chunk N, --bundle PATH, -o OUT where the command writes
//   a file, --help.
#pragma once

#include <string>
#include <vector>

#include <qel/QelPluginHost.h>

struct TCommand;

struct THostOptions {
  bool help = false;
  std::string file;
  std::string output;
  std::string bundlePath;  // empty: the default bundle
  SInt32 chunk = 0;        // at most this many bytes per data call; 0: no limit
};

// Throws THostError (status 2) for an unknown option, a missing value or a missing FILE.
THostOptions ParseOptions(const TCommand& command, const std::vector<std::string>& args);

// Prints the command's usage on standard output.
void PrintCommandHelp(const TCommand& command);
