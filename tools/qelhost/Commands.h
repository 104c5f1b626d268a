// The qelhost commands. Each lives in a file of its own and is one entry of the table in
// CommandTable.cpp: adding a command is a new file and a table entry.
#pragma once

#include <span>
#include <string>
#include <vector>

struct THostOptions;

// Option groups a command takes beside the common ones.
enum : unsigned {
  kTakesWindow = 1u << 0,     // --window WxH, --rect T,L,B,R
  kTakesDrawing = 1u << 1,    // --flags F, --background '#RRGGBB', --depth D
  kTakesFilmstrip = 1u << 2,  // --filmstrip OUT.png, --snapshots N
  kTakesAnimation = 1u << 3,  // --each PREFIX, --passes N
};

struct TCommand {
  const char* name;
  const char* arguments;   // after the command name, for the usage line
  const char* summary;     // one line
  bool writesOutput;       // takes -o OUT
  const char* outputKind;  // what -o writes, for the help text
  unsigned optionGroups;   // kTakes... bits
  // Runs the command with its parsed options; answers the exit status.
  int (*run)(const THostOptions& options);
};

std::span<const TCommand> Commands();

int RunInfoCommand(const THostOptions& options);
int RunFrameCommand(const THostOptions& options);
int RunRenderCommand(const THostOptions& options);
int RunPictCommand(const THostOptions& options);
int RunDragCommand(const THostOptions& options);
int RunAnimateCommand(const THostOptions& options);
