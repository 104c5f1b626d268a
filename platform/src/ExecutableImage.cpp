// Checks a bundle's executable against its own ELF headers before it is loaded.
#include "ExecutableImage.h"

#include "FileDescriptor.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qel::platform {
namespace {

#if defined(__x86_64__)
// Decides whether a file can be handed to the dynamic loader, using only bounded reads of its ELF
// headers. CheckExecutableImage goes from the outside in: file kind and size, ELF header, the two
// header tables, then each segment. Each stage relies on the one before, so a table is read only
// once its extent is known to fit. The first failure puts the path and a reason in error and ends
// the check.
constexpr Elf64_Half kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr Elf64_Half kMachine = EM_AARCH64;
#else
#error "the machine code of this processor's executables is not known here"
#endif

// More program headers than any shared object has; a header claiming more is damaged.
constexpr Elf64_Half kMaxProgramHeaders = 512;

// Reads exactly count bytes or fails. pread may return fewer bytes than asked, so the loop carries
// on from where it stopped; an interrupted call is retried, and end of file counts as failure.
bool ReadAt(int fd, void* buffer, size_t count, uint64_t offset) {
  auto* bytes = static_cast<char*>(buffer);
  while (count > 0) {
    const ssize_t got = pread(fd, bytes, count, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    count -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return true;
}

// Whether [offset, offset + length) lies within a file of `size` bytes, without overflow.
bool Within(uint64_t offset, uint64_t length, uint64_t size) { return offset <= size && length <= size - offset; }

}  // namespace

bool CheckExecutableImage(const std::string& path, std::string& error) {
  // Opened without blocking, so that a FIFO in its place is refused rather than waited on.
  StFileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.Get() < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  struct stat info {};
  if (fstat(file.Get(), &info) != 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    error = path + ": not a regular file";
    return false;
  }
  // All later bounds are measured against this one size, taken from the open descriptor rather
  // than from the path.
  const uint64_t size = static_cast<uint64_t>(info.st_size);
  const std::string damaged = path + ": not a loadable shared object: ";

  Elf64_Ehdr header{};
  if (size < sizeof header || !ReadAt(file.Get(), &header, sizeof header, 0)) {
    error = damaged + "shorter than an ELF header";
    return false;
  }
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
    error = damaged + "no ELF signature";
    return false;
  }
  if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
      header.e_machine != kMachine || header.e_type != ET_DYN) {
    error = damaged + "built for another kind of machine, or not a shared object";
    return false;
  }
  // The entry size must match because the table is read straight into an Elf64_Phdr array. With 10
  // entries of 56 bytes at offset 64, the file must hold at least 624 bytes.
  if (header.e_phnum == 0 || header.e_phnum > kMaxProgramHeaders || header.e_phentsize != sizeof(Elf64_Phdr) ||
      !Within(header.e_phoff, uint64_t{header.e_phnum} * sizeof(Elf64_Phdr), size)) {
    error = damaged + "its program headers lie outside the file (cut short?)";
    return false;
  }
  // A file with no section headers passes; only a table that the header claims to have must fit.
  if (header.e_shnum != 0 && (header.e_shentsize != sizeof(Elf64_Shdr) ||
                              !Within(header.e_shoff, uint64_t{header.e_shnum} * sizeof(Elf64_Shdr), size))) {
    error = damaged + "its section headers lie outside the file (cut short?)";
    return false;
  }
  std::vector<Elf64_Phdr> segments(header.e_phnum);
  if (!ReadAt(file.Get(), segments.data(), segments.size() * sizeof(Elf64_Phdr), header.e_phoff)) {
    error = damaged + "its program headers cannot be read";
    return false;
  }
  bool loads = false;
  for (const Elf64_Phdr& segment : segments) {
    // The other fields of an unused entry have no meaning, so they are not checked.
    if (segment.p_type == PT_NULL) continue;
    if (!Within(segment.p_offset, segment.p_filesz, size)) {
      error = damaged + "a segment reaches past the end of the file (" + std::to_string(size) + " bytes; cut short?)";
      return false;
    }
    if (segment.p_type == PT_LOAD) {
      loads = true;
      // Memory may exceed file bytes, since the rest is zero-filled, but not the other way round.
      if (segment.p_filesz > segment.p_memsz) {
        error = damaged + "a segment holds more bytes in the file than in memory";
        return false;
      }
    }
  }
  if (!loads) {
    error = damaged + "no segment to load";
    return false;
  }
  return true;
}

}  // namespace qel::platform
