// The calling thread's mark of plug-in code, behind the decoder services' choice between
// throwing and answering.
#include "plugin/ServiceContext.h"

namespace qel {

int& PluginCodeDepth() {
  static thread_local int tDepth = 0;
  return tDepth;
}

}  // namespace qel
