// Who is calling a decoder service: the plug-in's own code, run by an entry point or the decode
// driver that will catch what it throws, or a host, which cannot catch a C++ exception.
//
// Contract:
// - StPluginCode marks the calling thread as running plug-in code for as long as it lives:
//   every entry point holds one around the operation it runs, the decode driver around Render.
// - StHostCode marks it as running host code again while a host callback runs (a host may call
//   services from inside its callbacks), and puts the previous mark back however it ends.
// - ServiceAnswer and ServiceCall run a throwing service: in plug-in code whatever it throws
//   goes on to the catching caller; anywhere else it is caught, and the service answers its
//   neutral value (or does nothing), so no exception ever reaches a host.
// - The mark is the calling thread's own: a host on another thread is never taken for the
//   decoder of an object whose decode is running elsewhere.
#pragma once

#include <utility>

namespace qel {

// How deep the calling thread is in plug-in code (0: host code).
int& PluginCodeDepth();

class StPluginCode {
 public:
  StPluginCode() { ++PluginCodeDepth(); }
  ~StPluginCode() { --PluginCodeDepth(); }
  StPluginCode(const StPluginCode&) = delete;
  StPluginCode& operator=(const StPluginCode&) = delete;
};

class StHostCode {
 public:
  StHostCode() : fSaved(std::exchange(PluginCodeDepth(), 0)) {}
  ~StHostCode() { PluginCodeDepth() = fSaved; }
  StHostCode(const StHostCode&) = delete;
  StHostCode& operator=(const StHostCode&) = delete;

 private:
  int fSaved;
};

inline bool InPluginCode() { return PluginCodeDepth() > 0; }

template <typename T, typename Service>
T ServiceAnswer(T neutral, Service&& service) {
  if (InPluginCode()) return service();
  try {
    return service();
  } catch (...) {
    return neutral;
  }
}

template <typename Service>
void ServiceCall(Service&& service) {
  if (InPluginCode()) {
    service();
    return;
  }
  try {
    service();
  } catch (...) {
  }
}

}  // namespace qel
