// A plug-in object that does nothing, for tests of the framework's parts that need one (the
// host-fed data source asks the host on behalf of an object). Header only: its users link the
// framework, which provides QelPlugin.
#pragma once

#include "plugin/QelPlugin.h"

class StubPlugin : public QelPlugin {
 public:
  StubPlugin() : QelPlugin(nullptr) {}
  Boolean CanHandleData(const char*, const char*) override { return 0; }
  void Display(const Rect&, unsigned char) override {}
  void PrepareDrag(OpaqueDragRef*, UInt32, const Rect&, unsigned char& imageSet) override { imageSet = 0; }
  void CleanupDrag() override {}
  void GetData(UInt32& dataType, Handle* data) override { QelPlugin::GetData(dataType, data); }
  void GetDisplayRect(const Rect& hostRect, Rect& displayRect) override { displayRect = hostRect; }
  void Render() override {}
};
