// TByteFeed: the bytes of one input, a file or standard input, read only as far as someone
// has asked, so that a pipe is decoded while it arrives.
//
// Contract: Fill(end) waits until the first `end` bytes have arrived or the input has ended
// (or failed); bytes once read stay available. Ended() is true once no more bytes will come:
// the end of input was seen, a read failed, or a regular file has been read to its size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TByteFeed {
 public:
  // "-" is standard input. Throws THostError (status 2) when the file cannot be opened.
  explicit TByteFeed(const std::string& path);
  ~TByteFeed();
  TByteFeed(const TByteFeed&) = delete;
  TByteFeed& operator=(const TByteFeed&) = delete;

  void Fill(int64_t end);
  void FillAll();

  const uint8_t* Bytes() const { return fBytes.data(); }
  int64_t Available() const { return static_cast<int64_t>(fBytes.size()); }
  bool Ended() const;
  bool Failed() const { return fFailed; }
  // The size of a regular file, or -1 while the input's size is unknown.
  int64_t KnownSize() const;
  const std::string& Name() const { return fName; }

 private:
  std::string fName;
  int fFd = -1;
  bool fOwnsFd = false;
  bool fSawEnd = false;
  bool fFailed = false;
  int64_t fFileSize = -1;
  std::vector<uint8_t> fBytes;
};
