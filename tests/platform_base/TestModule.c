/* A tiny loadable module that stands in for a plug-in's executable in the bundle tests: one
 * function and one data symbol to be found by name. */
#include <qelplatform/Export.h>

#include <stdint.h>

QEL_EXPORT int32_t gQelTestModuleAnswer = 42;

QEL_EXPORT int32_t QelTestModuleAdd(int32_t a, int32_t b) { return a + b; }
