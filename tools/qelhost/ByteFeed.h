// TByteFeed: the bytes of one input, a file or standard input, read only as far as someone
// has asked, so that a pipe is decoded while it arrives, and never held in memory, so that the
// host's memory does not grow with the file.
//
// Contract:
// - A regular file (also one on standard input) is read where it lies, at any offset, and all
//   of it counts as arrived. Any other input (a pipe, a terminal, a device) is copied as it
//   arrives into an unlinked temporary file, so that bytes once read stay available.
// - Fill(end) waits until the first `end` bytes have arrived or the input has ended (or
//   failed); FillSome(start, end) only until some byte past `start` has. Ended() is true once
//   no more bytes will come: the end of input was seen, a read failed, or the input is a
//   regular file.
// - Read copies arrived bytes out; a failing read or copy marks the feed Failed().
// - With an interrupt descriptor, nothing waits past it: the file is opened without waiting
//   for a writer (a FIFO), and Fill waits for bytes only until the descriptor becomes
//   readable, which marks the feed Interrupted() (and so Failed()); a host that must be able
//   to give up on a slow input (the viewer) passes one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TByteFeed {
 public:
  // "-" is standard input. Throws THostError (status 2) when the file cannot be opened, or a
  // temporary file for an input that is not a regular file cannot be made.
  explicit TByteFeed(const std::string& path, int interruptFd = -1);
  ~TByteFeed();
  TByteFeed(const TByteFeed&) = delete;
  TByteFeed& operator=(const TByteFeed&) = delete;

  // Reads on until `end` bytes have arrived or the input ends or fails (a regular file is all
  // there).
  void Fill(int64_t end);
  // Waits only until more than `start` bytes have arrived (or the input ends or fails), then
  // takes what else has come without waiting, up to `end`: a writer that pauses is answered
  // with what it has written so far.
  void FillSome(int64_t start, int64_t end);

  // Copies up to `count` arrived bytes from `offset` into `buffer`; answers the number copied
  // (0 at or past what has arrived), or -1 when reading failed. A regular file found shorter
  // than it was (cut while it is read) ends where it now ends: Available() shrinks to it.
  int64_t Read(int64_t offset, void* buffer, int64_t count);

  int64_t Available() const { return fAvailable; }
  bool Ended() const { return fSawEnd || fFailed; }
  bool Failed() const { return fFailed; }
  bool Interrupted() const { return fInterrupted; }
  // What made reading fail (the system's text for it), or "" while nothing has.
  std::string FailureText() const;
  // The size of a regular file or of an input that has ended, else -1.
  int64_t KnownSize() const { return Ended() ? fAvailable : -1; }
  const std::string& Name() const { return fName; }

 private:
  void Close();
  // With an interrupt descriptor: waits until the input can be read; false once interrupted.
  bool AwaitInput();
  // One read of at most `want` bytes into the copy (waiting for the input unless `wait` is
  // false and nothing is there yet); false when nothing came and nothing will without waiting.
  bool ReadOnce(int64_t want, bool wait);

  std::string fName;
  int fFd = -1;
  bool fOwnsFd = false;
  int fSpillFd = -1;  // the copy of an input that cannot be read where it lies
  int64_t fAvailable = 0;
  bool fSawEnd = false;
  bool fFailed = false;
  int fError = 0;  // errno of the failed read or copy
  int fInterruptFd = -1;
  bool fInterrupted = false;
  std::vector<uint8_t> fBlock;  // one read's bytes on their way into the copy
};
