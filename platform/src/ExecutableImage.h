// The check a bundle's executable passes before the dynamic loader maps it.
//
// Contract: CheckExecutableImage reads the file's ELF header and program headers with plain
// reads (never through a mapping) and answers true only for a shared object of this machine's
// kind whose headers and segments all lie within the file as it is now. The loader maps the
// segments and touches their pages: a file cut short of what its headers describe would kill
// the process with SIGBUS there, so such a file is refused here with a message instead.
#pragma once

#include <string>

namespace qel::platform {

bool CheckExecutableImage(const std::string& path, std::string& error);

}  // namespace qel::platform
