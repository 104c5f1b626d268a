// THostSession: one plug-in object for one input, with the host side of the callback table:
// it feeds the object's data as the decoder asks and records what the object reports.
//
// Contract:
// - getData keeps to the host contract: a null buffer with a count of 0 and a negative offset
//   asks for the size only: answered with the size that has arrived so far, complete only
//   once the input has ended (nothing is read to learn it) and, when chunk paces the
//   arrival, a delivery has reached its end. Otherwise it waits until the
//   asked bytes have arrived or the input has ended, delivers at most `chunk` bytes when chunk
//   is above 0 (a short count with result 0: the data source asks again), marks the data
//   complete once a delivery reaches the end of the input, and returns 1207 when fewer bytes
//   came because the input ends there (also for a request at or past the end), -36 when
//   reading the input failed, -50 for a request that makes no sense.
// - After each delivery of new bytes getData runs onDataArrived, if set, with the number of
//   bytes handed over so far: a host draws the object from there while it loads.
// - No exception leaves a callback. The object is freed by the destructor.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "ByteFeed.h"
#include "PluginLibrary.h"
#include "ProgressLine.h"

class THostSession {
 public:
  THostSession(const TPluginApi& api, TByteFeed& feed, SInt32 chunk);
  ~THostSession();
  THostSession(const THostSession&) = delete;
  THostSession& operator=(const THostSession&) = delete;

  // Makes the object; answers the entry point's result.
  OSErr MakeObject();
  // Runs the decode; answers QelPluginDecodeObject's result.
  OSErr Decode();

  QelPluginRef Object() const { return fObject; }
  const TPluginApi& Api() const { return fApi; }
  // The decode's outcome as the host heard it: renderingDone's code, or the decode's result
  // when renderingDone never came.
  OSErr Outcome() const { return fRenderingDoneCalled ? fRenderingError : fDecodeResult; }

  bool fHaveRect = false;
  Rect fRect = {0, 0, 0, 0};
  bool fRenderingDoneCalled = false;
  OSErr fRenderingError = noErr;
  std::function<void(int64_t bytesSoFar)> onDataArrived;
  TProgressLine* progress = nullptr;  // told how far the delivery has come, when set

 private:
  static THostSession* Find(QelPluginRef object);
  static OSErr GotRect(QelPluginRef object, const Rect* rect);
  static OSErr RenderingDone(QelPluginRef object, OSErr error);
  static OSErr DecodedChunk(QelPluginRef object, SInt16 a, SInt16 b);
  static OSErr GetData(QelPluginRef object, void* buffer, SInt32 offset, SInt32* count, SInt32* dataSize,
                       unsigned char* dataComplete);
  static OSErr GetEstimatedObjectBytes(QelPluginRef object, SInt32* bytes);

  OSErr Deliver(void* buffer, SInt32 offset, SInt32* count, SInt32* dataSize, unsigned char* dataComplete);
  SInt32 SizeSoFar() const;

  const TPluginApi& fApi;
  TByteFeed& fFeed;
  SInt32 fChunk;
  bool fDeliveredToEnd = false;  // a delivery has reached the end of the input
  QelPluginRef fObject = nullptr;
  OSErr fDecodeResult = noErr;
};
