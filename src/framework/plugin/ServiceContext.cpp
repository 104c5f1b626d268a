// The calling thread's mark of plug-in code, behind the decoder services' choice between
// throwing and answering.
#include "plugin/ServiceContext.h"

namespace qel {

int& PluginCodeDepth() {
  // Initial-exec: a few bytes of the C library's static TLS reserve instead of a block the
  // dynamic linker makes on first use in each thread of a bundle loaded at run time (cheaper
  // on every service call, and a block LeakSanitizer's scan of dynamic TLS trips over).
  __attribute__((tls_model("initial-exec"))) static thread_local int tDepth = 0;
  return tDepth;
}

}  // namespace qel
