// Internal to the platform: property lists (XML or binary, read with libplist) turned into
// CoreFoundation values: dictionaries, arrays, strings, numbers, booleans and data. Dates and
// other kinds with no value type here are left out of their container.
#pragma once

#include "CFBase.h"

#include <string>
#include <string_view>

namespace qel::platform {

// The value of a whole property list, with one reference owned by the holder; null and a
// message in error when the bytes are not a property list, nest deeper than any real one, or
// hold text that is not UTF-8. Never throws.
CFHolder PropertyListFromBytes(std::string_view bytes, std::string& error);

}  // namespace qel::platform
