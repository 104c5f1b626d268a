// libpng's default error and warning handlers print to `stderr`. Debian's libpng16.a is
// position-independent executable code that reads that variable directly, which a shared
// object cannot link against libc's. The build renames the reference in its copy of the archive
// to QelLibpngStderr (objcopy --redefine-sym), defined here, hidden, as the process's standard
// error stream when the bundle is loaded: libpng's messages still go to standard error.
#include <cstdio>

extern "C" {
FILE* QelLibpngStderr = stderr;
}
