/*
 * Counts catalog lookups and notes the last non-null name before forwarding, so that tests can
 * tell how many candidates a search tried.
 */
#include "CountingCatalog.h"

#include <dlfcn.h>

#include <qelplatform/Files.h>

int gCatalogCalls = 0;
std::string gLastCatalogName;

extern "C" __attribute__((visibility("default"))) OSErr PBGetCatInfoSync(CInfoPBPtr paramBlock) {
  using TCatInfo = OSErr (*)(CInfoPBPtr);
  static const TCatInfo sPlatform = reinterpret_cast<TCatInfo>(dlsym(RTLD_NEXT, "PBGetCatInfoSync"));
  ++gCatalogCalls;
  // A length byte precedes the text; null keeps the earlier name.
  if (paramBlock != nullptr && paramBlock->ioNamePtr != nullptr)
    gLastCatalogName.assign(reinterpret_cast<const char*>(paramBlock->ioNamePtr + 1), paramBlock->ioNamePtr[0]);
  return sPlatform(paramBlock);
}
