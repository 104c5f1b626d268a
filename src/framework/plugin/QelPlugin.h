// QelPlugin: the abstract base of every plug-in object.
//
// Contract:
// - Made by the concrete plug-in's factory MakeNewPlugin; the entry point then stores the data
//   source in fDataSource (owned from then on) and calls Initialize.
// - Decode() runs the concrete Render once, converts its outcome with ConvertError, reports it
//   through the host's renderingDone and throws the converted code again when it is not 0.
//   Once a decode has finished, a later Decode runs nothing and reports nothing: it ends as the
//   finished one did. A Decode called while one of this object is under way (a host calling
//   back from inside a callback) is refused with -50 and leaves the running one alone.
// - Errors are thrown as bare OSErr values (plugin/QelErrors.h); nothing here catches except
//   Decode, around Render alone.
// - Strings given to Initialize and SetComment are cut to 255 characters; a null one is kept
//   as the empty string.
// - The virtual operations keep the slot order below; the fields are public because the C
//   shells of the framework (entry points, data-source functions) reach them directly.
#pragma once

#include <qel/QelPluginHost.h>

#include "plugin/QelErrors.h"

class QelDataSource;
class QelImagePlugin;

class QelPlugin {
 public:
  explicit QelPlugin(CFBundleRef bundle);
  virtual ~QelPlugin();

  QelPlugin(const QelPlugin&) = delete;
  QelPlugin& operator=(const QelPlugin&) = delete;

  virtual Boolean CanHandleData(const char* text1, const char* text2) = 0;
  virtual void Decode();
  virtual void Display(const Rect& hostRect, unsigned char option) = 0;
  virtual void Idle(const Rect& hostRect, unsigned char option);
  virtual Boolean HandleClick(const Rect& hostRect, const EventRecord& event);
  virtual void PrepareDrag(OpaqueDragRef* drag, UInt32 item, const Rect& hostRect, unsigned char& imageSet) = 0;
  virtual void CleanupDrag() = 0;
  virtual void GetData(UInt32& dataType, Handle* data) = 0;
  virtual void GetDisplayRect(const Rect& hostRect, Rect& displayRect) = 0;
  virtual UInt32 GetDisplayFlags();
  virtual void SetDisplayFlags(UInt32 flags);
  virtual Boolean GetHaveDimensions();
  virtual OSErr GetRenderingError();
  virtual void GetComment(char* buffer, UInt32 maxChars);
  virtual void SetDisplayRect(const Rect& rect);
  virtual void SetComment(const char* comment);
  virtual SInt32 GetEstimatedDataSize();
  virtual void Initialize(UInt32 code1, UInt32 code2, const char* string1, const char* string2);
  virtual void Render() = 0;
  virtual OSErr ConvertError(SInt16 code);
  virtual void FinishRendering();
  virtual void DisposeDecodingData();

  // Whether the bundle's document types declare this MIME type or file name extension,
  // ignoring letter case.
  Boolean CanHandleMimeType(const char* mimeType);
  Boolean CanHandleFileExtension(const char* extension);
  // A data check's first step: the first `count` bytes from the data source's read offset
  // into `buffer`, the offset left where it was. False when fewer are there, or no source.
  bool PeekBytes(void* buffer, SInt32 count);

  // Placement arithmetic: no object involved.
  static void ScaleRectToFit(const Rect& bounds, Rect& rect, unsigned char noEnlarge);
  static void ScaleRectWithFlags(UInt32 flags, const Rect& imageRect, const Rect& hostRect, Rect& result);
  static void CenterRect(const Rect& hostRect, Rect& rect);

  // Reports to the host through the installed callback table, with this object first.
  void CallHostGotRect(const Rect& rect);
  void CallHostRenderingDone(SInt16 error);
  void CallHostDecodedChunk(SInt16 a, SInt16 b);
  SInt32 CallHostGetEstimatedDataSize();  // asks the host every time

  // Fields, in order.
  QelDataSource* fDataSource = nullptr;
  CFBundleRef fBundle = nullptr;
  char fComment[256] = {};
  char fInitString2[256] = {};
  char fInitString1[256] = {};
  UInt32 fInitCode1 = QEL_FOURCC('?', '?', '?', '?');
  UInt32 fInitCode2 = QEL_FOURCC('?', '?', '?', '?');
  UInt32 fDisplayFlags = 0;
  Rect fDisplayRect = {0, 0, 0, 0};
  UInt32 fDecodingThread = 0;
  SInt32 fEstimatedDataSize = -1;
  Boolean fHaveDimensions = 0;
  Boolean fRenderingDone = 0;
  OSErr fDecodeError = 0;
  OSErr fRenderingError = 0;

  // The image layer this object is, or null: set by QelImagePlugin's constructor so that the C
  // services can check an object's kind on every row without a dynamic_cast.
  QelImagePlugin* fImageLayer = nullptr;
  // Set while Decode runs, so that a decode started from inside one of its callbacks is refused.
  Boolean fDecodeRunning = 0;
  // Set by a decoder that reads its data as they arrive (ReadArrived): a host that delivers
  // everything that has arrived so far (fewer bytes than asked, 0, a size its delivery
  // reached, the data not complete) is then not asked again for the rest; the piece is the
  // decoder's to take, and it reads on from there.
  Boolean fTakesDataInPieces = 0;

 private:
  Boolean DeclaresDocumentType(const char* value, const char* key);
};

// Supplied once by each concrete plug-in: makes a new object of its class for the bundle.
// An ordinary (hidden) function of the framework; only the two creating entry points call it.
QelPlugin* MakeNewPlugin(CFBundleRef bundle);
