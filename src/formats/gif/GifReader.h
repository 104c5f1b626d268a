// TGifReader: giflib's decoder over a plug-in object's data source, and the mapping of giflib's
// failures to the plug-in's codes.
//
// Contract:
// - Open starts giflib with an input function that reads through the object's data source
//   (ReadByteStream): the bytes come from the host through the source's 4096-byte cache as
//   giflib asks for them, and no copy of the file is kept. Open throws like Check.
// - The input function lets nothing be thrown into giflib: a failure of the host (or of the
//   source) is stored and giflib is told that no bytes came; a read that brings fewer bytes
//   than asked marks the data as ended, and its bytes stay at hand (ShortRead).
// - Check(result) returns when giflib answered GIF_OK and otherwise throws: the host's stored
//   code first, then 1207 when the data ended, -108 when giflib lacked memory, else 1202.
// - The destructor closes giflib's decoder, which frees everything giflib holds.
#pragma once

#include <gif_lib.h>

#include <qelplatform/MacTypes.h>

class QelPlugin;

class TGifReader {
 public:
  explicit TGifReader(QelPlugin& plugin) : fPlugin(plugin) {}
  ~TGifReader();
  TGifReader(const TGifReader&) = delete;
  TGifReader& operator=(const TGifReader&) = delete;

  void Open();
  GifFileType* File() const { return fGif; }
  void Check(int result) const;
  // The code giflib's last failure stands for, as Check throws it.
  OSErr FailureCode() const;
  // Reads the next image descriptor (DGifGetImageDesc, throwing like Check) and lets giflib
  // forget the record it keeps of every image read so far (its copy of the descriptor and
  // the local colour table), which only its whole-file reader uses: without that, a file of
  // many images costs memory and regrowth of that record for each one.
  void ReadImageDescriptor();
  // After a giflib failure: whether it came from the end of the data, and if so the bytes that
  // the read that came short did bring (in giflib's buffer; valid until giflib is called
  // again). A cut inside a data sub-block leaves its first bytes there.
  bool ShortRead(const GifByteType*& bytes, SInt32& count) const;

 private:
  static int Input(GifFileType* gif, GifByteType* buffer, int count);
  int Read(GifByteType* buffer, int count) noexcept;

  QelPlugin& fPlugin;
  GifFileType* fGif = nullptr;
  int fOpenError = 0;
  OSErr fHostFailure = noErr;
  bool fDataEnded = false;
  const GifByteType* fLastBuffer = nullptr;  // where the last read stored its bytes
  SInt32 fLastCount = 0;                     // how many it stored
};
