// For the file-name tests: this program's own PBGetCatInfoSync stands in front of the
// platform's (the framework, linked in statically, binds to it), counts the calls and keeps
// the last name asked about, then passes the call on.
#pragma once

#include <string>

extern int gCatalogCalls;
extern std::string gLastCatalogName;
