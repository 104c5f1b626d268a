// The files the commands write. "-" names standard output: ReserveStandardOutput then moves
// the process's own standard output aside for the data, and points it at standard error, so
// that the lines a command prints never mix with the bytes of the file in a pipe.
#pragma once

#include <cstdio>
#include <string>

bool IsStandardOutput(const std::string& path);

// Once, before the command runs, when one of its outputs is "-".
void ReserveStandardOutput();

// Opens the output for writing (a file created or emptied, or the reserved standard output).
// Throws THostError (status 2) when it cannot be opened.
std::FILE* OpenOutput(const std::string& path);

// Removes a plain file that could not be finished; standard output, devices, pipes and
// links are left alone.
void DiscardOutput(const std::string& path);
