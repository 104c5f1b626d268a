// The two entry points that make objects through the concrete plug-in's factory: the lasting
// object the host keeps for one image, and the throw-away one that sniffs data in memory.
#include <memory>

#include <qel/QelPluginHost.h>

#include "datasource/QelDataSource.h"
#include "host/HostCalls.h"
#include "plugin/QelPlugin.h"
#include "plugin/ServiceContext.h"

extern "C" {

QEL_EXPORT OSErr QelPluginMakeNewObject(CFBundleRef bundle, const PluginHostCalls* hostCalls, UInt32 code1,
                                        UInt32 code2, const char* text1, const char* text2, QelPluginRef* newObject) {
  if (newObject == nullptr) return paramErr;
  *newObject = nullptr;
  if (!SetupPluginHostCalls(hostCalls)) return paramErr;
  try {
    qel::StPluginCode inPlugin;
    std::unique_ptr<QelPlugin> plugin(MakeNewPlugin(bundle));
    if (plugin == nullptr) return paramErr;
    plugin->fDataSource = new QelPluginDataSource(*plugin);
    plugin->Initialize(code1, code2, text1, text2);
    *newObject = plugin.release();
    return noErr;
  } catch (OSErr e) {
    // No object was made: even a thrown 0 must not read as success.
    return e != noErr ? e : OSErr(paramErr);
  } catch (...) {
    return paramErr;
  }
}

QEL_EXPORT Boolean QelPluginCanHandleData(CFBundleRef bundle, const void* data, SInt32 length, const char* text1,
                                          const char* text2) {
  Boolean answer = 0;
  try {
    qel::StPluginCode inPlugin;
    std::unique_ptr<QelPlugin> plugin(MakeNewPlugin(bundle));
    if (plugin == nullptr) return 0;
    // No bytes at all when the host gives no address.
    plugin->fDataSource = new QelPointerDataSource(const_cast<void*>(data), data != nullptr ? length : 0);
    answer = plugin->CanHandleData(text1, text2);
  } catch (OSErr) {
    answer = 0;
  } catch (...) {
    answer = 0;
  }
  return answer;
}

}  // extern "C"
