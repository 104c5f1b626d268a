// The qelhost commands. Each lives in a file of its own and is one entry of the table in
// CommandTable.cpp: adding a command is a new file and a table entry.
#pragma once

#include <span>
#include <string>
#include <vector>

struct THostOptions;

struct TCommand {
  const char* name;
  const char* arguments;  // after the command name, for the usage line
  const char* summary;    // one line
  bool writesOutput;      // takes -o OUT
  // Runs the command with its parsed options; answers the exit status.
  int (*run)(const THostOptions& options);
};

std::span<const TCommand> Commands();

int RunInfoCommand(const THostOptions& options);
int RunFrameCommand(const THostOptions& options);
