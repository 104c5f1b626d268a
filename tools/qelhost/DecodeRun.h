// TDecodeRun: what a command needs to decode one input: the bundle, the input and one object
// with its host session, released in the right order (the object before the bundle).
#pragma once

#include <functional>
#include <string>

#include "ByteFeed.h"
#include "CommandLine.h"
#include "HostSession.h"
#include "PluginLibrary.h"
#include "ProgressLine.h"

class TDecodeRun {
 public:
  // Opens the bundles (every one of the bundle folder, or only --bundle) and the input; throws
  // THostError (status 2) when either is unusable.
  explicit TDecodeRun(const THostOptions& options);

  // Chooses the bundle for the input: the first whose data check accepts the input's first
  // bytes. Throws THostError (status 2) when none does (or the one forced does not).
  void ChooseBundle();
  // Makes the object and decodes; answers 0 or the code the host heard (renderingDone's, or
  // the entry point's when the object could not be made or the decode ended before that).
  // beforeDecode, if given, runs on the new object before the decode starts (to set its
  // display flags, say).
  OSErr MakeAndDecode(const std::function<void(QelPluginRef)>& beforeDecode = {});

  const std::string& FileName() const { return fFileName; }
  // The chosen bundle's name and folder (after ChooseBundle).
  const std::string& BundleName() const { return fLibrary.Name(); }
  const std::string& BundlePath() const { return fLibrary.Path(); }
  THostSession& Session() { return fSession; }
  // The progress line on a terminal: the decode is a phase of its own; commands make their
  // long steps after it (drawing, writing) phases too.
  TProgressLine& Progress() { return fProgress; }
  const TByteFeed& Feed() const { return fFeed; }
  TByteFeed& Feed() { return fFeed; }

 private:
  std::string fFileName;
  TPluginLibrary fLibrary;
  TByteFeed fFeed;
  TProgressLine fProgress;
  THostSession fSession;
};

// Prints "qelhost: FILE: error CODE: meaning" on standard error.
void ReportDecodeFailure(const std::string& fileName, OSErr code);
