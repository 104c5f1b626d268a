// qelbench-plugin-rss: the plug-in's own decode memory. Opens the bundle, decodes one PNG file
// through the entry points with a host that reads the file where the plug-in asks (holding no
// copy of it), and exits; the bench holds its peak resident memory against the frame's size.
// Without an argument it exits at once: the empty-process baseline.
#include "PluginHarness.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) return argc == 1 ? 0 : 2;
  qelbench::PluginBundle bundle(argv[1]);
  if (!bundle.Loaded()) {
    std::fprintf(stderr, "qelbench-plugin-rss: %s\n", bundle.Error().c_str());
    return 1;
  }
  int fd = open(argv[2], O_RDONLY);
  struct stat info {};
  if (fd < 0 || fstat(fd, &info) != 0) {
    std::fprintf(stderr, "qelbench-plugin-rss: %s cannot be read\n", argv[2]);
    return 1;
  }
  OSErr result = 0;
  {
    qelbench::MemoryObject object(bundle, fd, size_t(info.st_size));
    result = object.MakeResult() ? object.MakeResult() : object.Decode();
  }
  close(fd);
  return result ? 1 : 0;
}
