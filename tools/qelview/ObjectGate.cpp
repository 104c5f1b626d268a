/*
 * A busy flag and a count of waiting hosts, both under one mutex, decide who enters; the mutex is
 * held only for this bookkeeping, not while the object is used.
 */
#include "ObjectGate.h"

void TObjectGate::DecoderEnter() {
  std::unique_lock<std::mutex> lock(fMutex);
  fChanged.wait(lock, [this] { return !fBusy && fHostsWaiting == 0; });
  fBusy = true;
}

void TObjectGate::DecoderLeave() {
  {
    std::lock_guard<std::mutex> lock(fMutex);
    fBusy = false;
  }
  // Both threads sleep on this one condition variable with different conditions, so all are woken
  // to test their own.
  fChanged.notify_all();
}

void TObjectGate::HostEnter() {
  std::unique_lock<std::mutex> lock(fMutex);
  ++fHostsWaiting;
  fChanged.wait(lock, [this] { return !fBusy; });
  --fHostsWaiting;
  fBusy = true;
}

void TObjectGate::HostLeave() {
  {
    std::lock_guard<std::mutex> lock(fMutex);
    fBusy = false;
  }
  fChanged.notify_all();
}
