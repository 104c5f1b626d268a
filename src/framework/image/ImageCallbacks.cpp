// The image layer's C callbacks for decoders. Each reaches the image object through the
// run-time checked AsImagePlugin and calls one member; an object that is null or not an image
// plug-in is left alone (results 0 or null). AddNewFrame returns its code and never throws
// (paramErr for a missing object or argument, since 0 would claim a frame that was never made;
// -108 when the list cannot grow). The others throw the members' errors (-50 for a bad frame
// index) to a decoder that calls them, and answer null or do nothing when a host calls them
// (see plugin/ServiceContext.h).
#include <new>

#include "image/QelImagePlugin.h"
#include "plugin/ServiceContext.h"

extern "C" {

QEL_EXPORT OSErr AddNewFrame(QelPluginRef object, const Rect* bounds, UInt16 depth, CTabHandle colorTable,
                             UInt16 maskDepth, SInt16* outIndex) {
  QelImagePlugin* image = AsImagePlugin(object);
  if (image == nullptr || bounds == nullptr || outIndex == nullptr) return paramErr;
  try {
    return image->AddNewFrame(*bounds, depth, colorTable, maskDepth, *outIndex);
  } catch (OSErr e) {
    return e;
  } catch (const std::bad_alloc&) {
    return memFullErr;
  } catch (...) {
    return paramErr;
  }
}

QEL_EXPORT GWorldPtr GetFrameGWorld(QelPluginRef object, SInt16 index) {
  QelImagePlugin* image = AsImagePlugin(object);
  if (image == nullptr) return nullptr;
  return qel::ServiceAnswer(GWorldPtr(nullptr), [&] { return image->GetFrameGWorld(index); });
}

QEL_EXPORT GWorldPtr GetFrameMaskGWorld(QelPluginRef object, SInt16 index) {
  QelImagePlugin* image = AsImagePlugin(object);
  if (image == nullptr) return nullptr;
  return qel::ServiceAnswer(GWorldPtr(nullptr), [&] { return image->GetFrameMaskGWorld(index); });
}

QEL_EXPORT void SetFrameGWorld(QelPluginRef object, SInt16 index, GWorldPtr world) {
  if (QelImagePlugin* image = AsImagePlugin(object)) qel::ServiceCall([&] { image->SetFrameGWorld(index, world); });
}

QEL_EXPORT void SetFrameMaskGWorld(QelPluginRef object, SInt16 index, GWorldPtr mask) {
  if (QelImagePlugin* image = AsImagePlugin(object)) qel::ServiceCall([&] { image->SetFrameMaskGWorld(index, mask); });
}

QEL_EXPORT void SetFrameDelay(QelPluginRef object, SInt16 index, UInt16 hundredths) {
  if (QelImagePlugin* image = AsImagePlugin(object)) qel::ServiceCall([&] { image->SetFrameDelay(index, hundredths); });
}

QEL_EXPORT void SetFrameDelayTicks(QelPluginRef object, SInt16 index, SInt32 ticks) {
  if (QelImagePlugin* image = AsImagePlugin(object)) qel::ServiceCall([&] { image->SetFrameDelayTicks(index, ticks); });
}

QEL_EXPORT void SetFrameDisplayPos(QelPluginRef object, SInt16 index, Point position) {
  if (QelImagePlugin* image = AsImagePlugin(object))
    qel::ServiceCall([&] { image->SetFrameDisplayPos(index, position); });
}

QEL_EXPORT void SetFrameTransparency(QelPluginRef object, SInt16 index, unsigned char transparent,
                                     SInt16 transparentIndex) {
  if (QelImagePlugin* image = AsImagePlugin(object))
    qel::ServiceCall([&] { image->SetFrameTransparency(index, transparent, transparentIndex); });
}

QEL_EXPORT void SetFrameUserInput(QelPluginRef object, SInt16 index, unsigned char userInput) {
  if (QelImagePlugin* image = AsImagePlugin(object))
    qel::ServiceCall([&] { image->SetFrameUserInput(index, userInput); });
}

QEL_EXPORT void SetFrameDisposalMethod(QelPluginRef object, SInt16 index, signed char method) {
  if (QelImagePlugin* image = AsImagePlugin(object)) {
    qel::ServiceCall(
        [&] { image->SetFrameDisposalMethod(index, static_cast<QelImagePlugin::TDisposalMethod>(method)); });
  }
}

QEL_EXPORT SInt16 GetImageCurFrame(QelPluginRef object) {
  QelImagePlugin* image = AsImagePlugin(object);
  return image != nullptr ? image->fCurFrame : 0;
}

QEL_EXPORT void SetImageCurFrame(QelPluginRef object, SInt16 frame) {
  if (QelImagePlugin* image = AsImagePlugin(object)) image->fCurFrame = frame;
}

QEL_EXPORT void SetImageLooping(QelPluginRef object, unsigned char looping, SInt16 loopCount) {
  if (QelImagePlugin* image = AsImagePlugin(object)) image->SetLooping(looping, loopCount);
}

QEL_EXPORT void SetImageBackgroundColor(QelPluginRef object, const RGBColor* color) {
  QelImagePlugin* image = AsImagePlugin(object);
  if (image != nullptr && color != nullptr) image->SetBackgroundColor(*color);
}

QEL_EXPORT void SetImageColorTable(QelPluginRef object, CTabHandle table) {
  if (QelImagePlugin* image = AsImagePlugin(object)) image->SetColorTable(table);
}

QEL_EXPORT Ptr GetImageTempBuffer(QelPluginRef object) {
  QelImagePlugin* image = AsImagePlugin(object);
  return image != nullptr ? image->GetTempBuffer() : nullptr;
}

QEL_EXPORT void SetImageTempBuffer(QelPluginRef object, Ptr buffer) {
  if (QelImagePlugin* image = AsImagePlugin(object)) image->SetTempBuffer(buffer);
}

QEL_EXPORT Boolean GetImageUsesTempMem(QelPluginRef object) {
  QelImagePlugin* image = AsImagePlugin(object);
  return image != nullptr ? image->fUsesTempMem : 0;
}

QEL_EXPORT void InvalImageRow(QelPluginRef object, SInt16 row) {
  if (QelImagePlugin* image = AsImagePlugin(object)) image->InvalidateRow(row);
}

}  // extern "C"
