// AddWhiteToColorTable: a 256-entry table with black at index 0 and white at index 1 made from
// a decoder's table, for drawing code that needs both at fixed places.
#include <qelplatform/MacMemory.h>

#include "image/QelImagePlugin.h"

namespace {

constexpr Size kFullTableBytes = 8 + 256 * 8;  // header and 256 entries

ColorSpec* Entries(CTabPtr table) { return reinterpret_cast<ColorSpec*>(reinterpret_cast<char*>(table) + 8); }

}  // namespace

void QelImagePlugin::AddWhiteToColorTable(CTabHandle source, CTabHandle* result) {
  if (source == nullptr || *source == nullptr || result == nullptr) qel::Throw(paramErr);
  const SInt32 count = static_cast<SInt32>((*source)->ctSize) + 1;

  Handle block = ::NewHandleClear(kFullTableBytes);
  if (block == nullptr) qel::Throw(memFullErr);
  CTabPtr table = reinterpret_cast<CTabPtr>(*block);
  table->ctSeed = ::GetCTSeed();
  table->ctFlags = 0;
  table->ctSize = 255;
  ColorSpec* out = Entries(table);
  const ColorSpec* in = Entries(*source);

  if (count > 252) {
    // A full table keeps its colours; a source of more than 256 entries gives its first 256.
    const SInt32 copied = count < 256 ? count : 256;
    for (SInt32 j = 0; j < copied; ++j) {
      out[j].value = static_cast<SInt16>(j);
      out[j].rgb = in[j].rgb;
    }
  } else {
    out[0].value = 0;
    out[0].rgb = {0, 0, 0};
    out[1].value = 1;
    out[1].rgb = {65535, 65535, 65535};
    for (SInt32 j = 2; j < count; ++j) {
      out[j].value = static_cast<SInt16>(j);
      out[j].rgb = in[j - 1].rgb;
    }
    for (SInt32 j = count > 2 ? count : 2; j < 256; ++j) {
      out[j].value = static_cast<SInt16>(j);
      out[j].rgb = {0, 0, 0};
    }
  }
  *result = reinterpret_cast<CTabHandle>(block);
}
