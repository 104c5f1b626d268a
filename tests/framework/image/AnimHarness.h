// The host side of the multi-frame test decoder: the bundle opened once per test program, its
// decoder services looked up by name, and one object with its TestHost whose Render runs a
// procedure of the test that builds frames through those services.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <qel/QelDecoderServices.h>

#include "ImageTestSupport.h"
#include "PluginBundle.h"
#include "TestAnimDecoder.h"
#include "TestHost.h"

// The bundle's exported services, as a C decoder reaches them.
struct AnimServices {
  explicit AnimServices(PluginBundle& bundle);

  decltype(&::AddNewFrame) AddNewFrame;
  decltype(&::GetFrameGWorld) GetFrameGWorld;
  decltype(&::GetFrameMaskGWorld) GetFrameMaskGWorld;
  decltype(&::SetFrameGWorld) SetFrameGWorld;
  decltype(&::SetFrameDelay) SetFrameDelay;
  decltype(&::SetFrameDisplayPos) SetFrameDisplayPos;
  decltype(&::SetFrameUserInput) SetFrameUserInput;
  decltype(&::SetFrameDisposalMethod) SetFrameDisposalMethod;
  decltype(&::GetImageCurFrame) GetImageCurFrame;
  decltype(&::SetImageCurFrame) SetImageCurFrame;
  decltype(&::SetImageLooping) SetImageLooping;
  decltype(&::SetImageBackgroundColor) SetImageBackgroundColor;
  decltype(&::InvalImageRow) InvalImageRow;
  decltype(&::SetObjectDisplayRect) SetObjectDisplayRect;
  decltype(&::MakeGWorld) MakeGWorld;
  decltype(&::PrepareSetPixel) PrepareSetPixel;
  decltype(&::RGBSampleTo16bitGWorld) RGBSampleTo16bitGWorld;
  decltype(&::RGBAlphaTo16bitGWorld) RGBAlphaTo16bitGWorld;
  QelTestAnimSetRenderProc SetRender;
  QelTestAnimGetStateProc GetState;
};

// The test decoder bundle and its services, open for the whole test program.
PluginBundle& AnimBundle();
const AnimServices& Services();

// One object of the test decoder, served by its own TestHost.
class AnimObject {
 public:
  AnimObject();
  ~AnimObject();
  AnimObject(const AnimObject&) = delete;
  AnimObject& operator=(const AnimObject&) = delete;

  // Decodes, with `render` as the decoder's Render; the entry point's result.
  OSErr Decode(std::function<void(QelPluginRef)> render);
  QelTestAnimState State() const;

  OSErr Display(const Rect& host);
  OSErr Idle(const Rect& host);
  Boolean Click(const Rect& host);
  void SetDisplayFlags(UInt32 flags);

  QelPluginRef object = nullptr;
  TestHost host{std::vector<uint8_t>(64, 0)};
};

// Inside a Render: frames built through the services. Pixels of row r of frame `frame`
// become `color` (and with a mask, the mask's inverted alpha per column: 0 opaque, 255 clear);
// each row written is reported with InvalImageRow when `report` is set.
SInt16 AddFrame(QelPluginRef object, const Rect& bounds, UInt16 maskDepth = 0);
void WriteRows(QelPluginRef object, SInt16 frame, int fromRow, int toRow, Rgb color, bool report = true,
               const std::vector<uint8_t>& inverseAlpha = {});
// A frame filled with one colour (through a mask when inverseAlpha is given), every row reported.
SInt16 AddSolidFrame(QelPluginRef object, const Rect& bounds, Rgb color, const std::vector<uint8_t>& inverseAlpha = {});

// The colour of a pixel of an offscreen world, in its own coordinates.
Rgb WorldPixel(GWorldPtr world, int h, int v);
