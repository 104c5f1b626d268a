// TObjectGate: keeps the viewer's two threads from calling one plug-in object at the same
// moment. The decode thread holds the gate while the plug-in runs inside
// QelPluginDecodeObject and lets go of it only while it waits for bytes in the data callback,
// where the object stands between two steps of its decode; the main thread takes it around
// every display, idle, click and query call. A waiting main thread goes first: the decode
// thread does not take the gate back while the main thread waits for it, so drawing never
// waits for more than one step of the decode.
#pragma once

#include <condition_variable>
#include <mutex>

class TObjectGate {
 public:
  void DecoderEnter();
  void DecoderLeave();
  void HostEnter();
  void HostLeave();

 private:
  std::mutex fMutex;
  std::condition_variable fChanged;
  bool fBusy = false;
  int fHostsWaiting = 0;
};

// Holds the gate for the main thread while it lives.
class StHostGate {
 public:
  explicit StHostGate(TObjectGate& gate) : fGate(gate) { fGate.HostEnter(); }
  ~StHostGate() { fGate.HostLeave(); }
  StHostGate(const StHostGate&) = delete;
  StHostGate& operator=(const StHostGate&) = delete;

 private:
  TObjectGate& fGate;
};
