// ExpandFolders: the files the viewer shows, from its command line's file arguments. A file
// stays as it is (whatever it holds: what cannot be shown is said in the window); a folder
// becomes the images directly inside it, in byte order of their names: the regular files
// (symbolic links followed) whose first bytes some bundle of the choice accepts. Hidden files
// (names starting with a dot) and subfolders are left out, as file managers and the other
// viewers do; a file that cannot be opened or read is left out too.
//
// Contract: throws THostError (status 2) when a folder cannot be read, or when nothing at all
// is left to show. Opening never blocks (a FIFO in the folder is no regular file).
#pragma once

#include <string>
#include <vector>

#include "BundleChoice.h"

std::vector<std::string> ExpandFolders(const std::vector<std::string>& arguments, const TBundleChoice& bundles);
