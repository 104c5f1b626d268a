// giflib's input function and error mapping for the GIF decoder.
#include "gif/GifReader.h"

#include "datasource/QelDataSource.h"
#include "plugin/QelErrors.h"
#include "plugin/QelPlugin.h"

TGifReader::~TGifReader() {
  if (fGif != nullptr) {
    int ignored = 0;
    DGifCloseFile(fGif, &ignored);
  }
}

void TGifReader::Open() {
  fGif = DGifOpen(this, Input, &fOpenError);
  if (fGif == nullptr) qel::Throw(FailureCode());
}

void TGifReader::Check(int result) const {
  if (result != GIF_OK) qel::Throw(FailureCode());
}

void TGifReader::ReadImageDescriptor() {
  Check(DGifGetImageDesc(fGif));
  GifFreeSavedImages(fGif);
  fGif->ImageCount = 0;
}

bool TGifReader::ShortRead(const GifByteType*& bytes, SInt32& count) const {
  if (fHostFailure != noErr || !fDataEnded) return false;
  bytes = fLastBuffer;
  count = fLastBuffer != nullptr ? fLastCount : 0;
  return true;
}

OSErr TGifReader::FailureCode() const {
  if (fHostFailure != noErr) return fHostFailure;
  if (fDataEnded) return kQelErrDataEnded;
  const int error = fGif != nullptr ? fGif->Error : fOpenError;
  if (error == D_GIF_ERR_NOT_ENOUGH_MEM) return memFullErr;
  return kQelErrDecodeFailed;
}

int TGifReader::Input(GifFileType* gif, GifByteType* buffer, int count) {
  return static_cast<TGifReader*>(gif->UserData)->Read(buffer, count);
}

int TGifReader::Read(GifByteType* buffer, int count) noexcept {
  fLastBuffer = buffer;
  fLastCount = 0;
  if (count <= 0 || fHostFailure != noErr) return 0;
  try {
    QelDataSource* source = fPlugin.fDataSource;
    if (source == nullptr) {
      fHostFailure = paramErr;
      return 0;
    }
    // giflib needs every byte it asks for: pieces of data still arriving are gathered.
    SInt32 got = 0;
    OSErr ended = noErr;
    while (got < count) {
      SInt32 piece = count - got;
      ended = source->ReadArrived(&piece, buffer + got);
      if (piece < 0 || piece > count - got) {  // a delivery the buffer cannot have held
        fHostFailure = paramErr;
        return 0;
      }
      got += piece;
      if (ended != noErr) break;
      if (piece == 0) {  // nothing came: nothing will
        ended = kQelErrDataEnded;
        break;
      }
    }
    // Fewer than asked: the end of the data, or a failure the source met.
    if (ended == kQelErrDataEnded)
      fDataEnded = true;
    else if (ended != noErr)
      fHostFailure = ended;
    fLastCount = got;
    return got;
  } catch (OSErr code) {
    fHostFailure = code != noErr ? code : OSErr{kQelErrDecodeFailed};
  } catch (...) {
    fHostFailure = kQelErrDecodeFailed;
  }
  return 0;
}
