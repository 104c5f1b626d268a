// Reading a decoded object's frame 0 through the bundle's exported services and the
// platform's pixel-map calls, to hold it against the reference pipeline's frame.
#ifndef QELBENCH_FRAMEACCESS_H
#define QELBENCH_FRAMEACCESS_H

#include "PluginHarness.h"
#include "ReferencePipeline.h"

#include <string>

namespace qelbench {

// "same as the reference", or what differs (size, mask, number of pixels).
std::string CompareWithReference(const PluginBundle& bundle, QelPluginRef object, const Frame16& reference);

}  // namespace qelbench

#endif
