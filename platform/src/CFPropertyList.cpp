// Property lists to CoreFoundation values, through libplist's parsed tree.
#include "CFPropertyList.h"

#include "CFCollections.h"
#include "CFData.h"
#include "CFNumber.h"
#include "CFString.h"

#include <plist/plist.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace qel::platform {
namespace {

// Deeper nesting than this is refused rather than followed down the stack.
constexpr int kMaxDepth = 256;
// A binary list may name one object from many places; libplist copies it for each, so a few
// hundred bytes can stand for billions of values. Lists that expand beyond this are refused.
constexpr uint64_t kMaxExpandedValues = uint64_t{1} << 20;

// Reads a big-endian unsigned number of 1 to 8 bytes at offset, within bytes.
bool ReadBigEndian(std::string_view bytes, uint64_t offset, unsigned width, uint64_t& value) {
  if (width < 1 || width > 8 || offset > bytes.size() || bytes.size() - offset < width) return false;
  value = 0;
  for (unsigned i = 0; i < width; ++i) value = (value << 8) | static_cast<uint8_t>(bytes[offset + i]);
  return true;
}

// The references from object to object of a binary list (array, set and dictionary
// members), object i's being refs[first[i]] to refs[first[i + 1]] exclusive.
struct TBinaryGraph {
  std::vector<uint64_t> first;
  std::vector<uint64_t> refs;
  uint64_t top = 0;
};

// False when the bytes are not laid out as a binary list is written: a trailer, objects, then
// an offset table, every offset and reference inside.
bool ReadBinaryGraph(std::string_view bytes, TBinaryGraph& graph) {
  constexpr size_t kTrailer = 32;
  if (bytes.size() < 8 + kTrailer) return false;
  uint64_t trailer = bytes.size() - kTrailer;
  unsigned offsetWidth = static_cast<uint8_t>(bytes[trailer + 6]);
  unsigned refWidth = static_cast<uint8_t>(bytes[trailer + 7]);
  uint64_t count = 0;
  uint64_t tableOffset = 0;
  if (!ReadBigEndian(bytes, trailer + 8, 8, count) || !ReadBigEndian(bytes, trailer + 16, 8, graph.top) ||
      !ReadBigEndian(bytes, trailer + 24, 8, tableOffset)) {
    return false;
  }
  if (offsetWidth < 1 || offsetWidth > 8 || refWidth < 1 || refWidth > 8 || count == 0 || graph.top >= count ||
      tableOffset < 8 || tableOffset > trailer || count > (trailer - tableOffset) / offsetWidth) {
    return false;
  }
  graph.first.assign(1, 0);
  graph.first.reserve(static_cast<size_t>(count) + 1);
  graph.refs.clear();
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t at = 0;
    if (!ReadBigEndian(bytes, tableOffset + i * offsetWidth, offsetWidth, at) || at < 8 || at >= tableOffset) {
      return false;
    }
    uint8_t marker = static_cast<uint8_t>(bytes[at]);
    unsigned kind = marker >> 4;
    if (kind == 0xA || kind == 0xC || kind == 0xD) {
      uint64_t members = marker & 0x0F;
      uint64_t next = at + 1;
      if (members == 0x0F) {  // the count follows as an integer object
        if (next >= tableOffset) return false;
        uint8_t intMarker = static_cast<uint8_t>(bytes[next]);
        unsigned width = 1u << (intMarker & 0x0F);
        if ((intMarker >> 4) != 0x1 || width > 8 || !ReadBigEndian(bytes, next + 1, width, members)) return false;
        next += 1 + width;
      }
      if (kind == 0xD) {
        if (members > UINT64_MAX / 2) return false;
        members *= 2;  // keys, then values
      }
      if (next > tableOffset || members > (tableOffset - next) / refWidth) return false;
      for (uint64_t m = 0; m < members; ++m) {
        uint64_t ref = 0;
        if (!ReadBigEndian(bytes, next + m * refWidth, refWidth, ref) || ref >= count) return false;
        graph.refs.push_back(ref);
      }
    }
    graph.first.push_back(graph.refs.size());
  }
  return true;
}

// What a binary list would become once parsed: how many values it holds when every reference
// is copied out, as libplist does, up to kMaxExpandedValues + 1, and how many levels deep its
// values nest (1 for a lone value); values 0 for a cycle. Worked out bottom-up without
// recursion, so the scan costs the size of the file however far the list would expand or
// however deep it nests.
struct TBinaryShape {
  uint64_t values = 0;
  uint64_t levels = 0;
};

TBinaryShape MeasureBinaryGraph(const TBinaryGraph& graph) {
  enum : uint8_t { kUnseen, kOpen, kDone };
  size_t count = graph.first.size() - 1;
  std::vector<uint8_t> state(count, kUnseen);
  std::vector<uint64_t> expanded(count, 0);
  std::vector<uint64_t> levels(count, 0);
  std::vector<std::pair<uint64_t, uint64_t>> stack{{graph.top, graph.first[graph.top]}};
  state[graph.top] = kOpen;
  while (!stack.empty()) {
    uint64_t object = stack.back().first;
    uint64_t& next = stack.back().second;
    if (next < graph.first[object + 1]) {
      uint64_t child = graph.refs[next++];
      if (state[child] == kOpen) return TBinaryShape{};
      if (state[child] == kUnseen) {
        state[child] = kOpen;
        stack.emplace_back(child, graph.first[child]);
      }
      continue;
    }
    uint64_t total = 1;
    uint64_t deepest = 0;
    for (uint64_t r = graph.first[object]; r < graph.first[object + 1]; ++r) {
      total = std::min(total + expanded[graph.refs[r]], kMaxExpandedValues + 1);
      deepest = std::max(deepest, levels[graph.refs[r]]);
    }
    expanded[object] = total;
    levels[object] = deepest + 1;
    state[object] = kDone;
    stack.pop_back();
  }
  return TBinaryShape{expanded[graph.top], levels[graph.top]};
}

// Why a binary list must not reach libplist, or null when it may. libplist follows nesting
// down the stack, so a list nested deeper than is converted is refused before it parses it.
const char* CheckBinaryPlist(std::string_view bytes) {
  TBinaryGraph graph;
  if (!ReadBinaryGraph(bytes, graph)) return "not a valid binary property list";
  TBinaryShape shape = MeasureBinaryGraph(graph);
  if (shape.values == 0) return "binary property list refers to itself";
  if (shape.values > kMaxExpandedValues) return "property list expands to too many values";
  if (shape.levels - 1 > static_cast<uint64_t>(kMaxDepth)) return "property list nested too deeply";
  return nullptr;
}

// Whether the elements of XML text nest no deeper than limit, counted without parsing it, as
// libplist follows the nesting down the stack. Markup ends at its '>' outside quoted attribute
// values, or before the next '<' (which never belongs to well-formed markup), so that nothing
// hides elements from the count; a count that errs, errs high.
bool XmlNestingWithin(std::string_view text, int limit) {
  auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  int depth = 0;
  size_t at = 0;
  while ((at = text.find('<', at)) != std::string_view::npos) {
    const size_t start = ++at;
    char quote = 0;
    bool inAttributes = false;
    for (; at < text.size(); ++at) {
      const char c = text[at];
      if (c == '<') break;
      if (quote != 0) {
        if (c == quote) quote = 0;
        continue;
      }
      if (c == '>') break;
      if (isSpace(c))
        inAttributes = true;
      else if (inAttributes && (c == '"' || c == '\''))
        quote = c;
    }
    if (start >= text.size()) break;
    const char kind = text[start];
    if (kind == '!' || kind == '?') continue;  // declarations, comments, processing
    if (kind == '/') {
      if (depth > 0) --depth;
      continue;
    }
    const bool closed = at < text.size() && text[at] == '>' && text[at - 1] == '/';
    if (!closed && ++depth > limit) return false;
  }
  return true;
}

struct TPlistFree {
  void operator()(void* node) const { plist_free(node); }
};
using TPlistOwner = std::unique_ptr<void, TPlistFree>;

struct TMallocFree {
  void operator()(void* p) const { std::free(p); }
};

class TConverter {
 public:
  explicit TConverter(std::string& error) : fError(error) {}

  // The value of one node as a new reference; null with fError set on failure, null with
  // fError empty for a kind that has no value here (the caller leaves it out).
  const CFObject* Convert(plist_t node, int depth) {
    if (depth > kMaxDepth) return Fail("property list nested too deeply");
    switch (plist_get_node_type(node)) {
      case PLIST_DICT: return ConvertDictionary(node, depth);
      case PLIST_ARRAY: return ConvertArray(node, depth);
      case PLIST_STRING: {
        uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        return MakeString(text != nullptr ? std::string_view(text, static_cast<size_t>(length)) : std::string_view());
      }
      case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return &CFBooleanObject::Of(value != 0);
      }
      case PLIST_UINT: {
        // Negative integers come back as the same 64 bits.
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        return CFNumberObject::FromInteger(static_cast<int64_t>(value));
      }
      case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return CFNumberObject::FromDouble(value);
      }
      case PLIST_DATA: {
        uint64_t length = 0;
        const char* bytes = plist_get_data_ptr(node, &length);
        if (bytes == nullptr) length = 0;
        return new CFDataObject(reinterpret_cast<const UInt8*>(bytes), static_cast<size_t>(length));
      }
      default: return nullptr;
    }
  }

 private:
  const CFObject* Fail(const char* message) {
    fError = message;
    return nullptr;
  }

  const CFObject* MakeString(std::string_view utf8) {
    const CFObject* string = CFStringObject::FromUTF8(utf8);
    if (string == nullptr) return Fail("property list holds text that is not UTF-8");
    return string;
  }

  const CFObject* ConvertArray(plist_t node, int depth) {
    auto* array = new CFArrayObject();
    CFHolder holder(array);
    uint32_t count = plist_array_get_size(node);
    for (uint32_t i = 0; i < count; ++i) {
      CFHolder value(Convert(plist_array_get_item(node, i), depth + 1));
      if (value.Get() == nullptr) {
        if (!fError.empty()) return nullptr;
        continue;
      }
      array->Append(value.Get());
    }
    return holder.Detach();
  }

  const CFObject* ConvertDictionary(plist_t node, int depth) {
    auto* dictionary = new CFDictionaryObject();
    CFHolder holder(dictionary);
    plist_dict_iter rawIter = nullptr;
    plist_dict_new_iter(node, &rawIter);
    std::unique_ptr<void, TMallocFree> iter(rawIter);
    if (iter == nullptr) throw std::bad_alloc();
    for (;;) {
      char* rawKey = nullptr;
      plist_t item = nullptr;
      plist_dict_next_item(node, iter.get(), &rawKey, &item);
      std::unique_ptr<char, TMallocFree> keyText(rawKey);
      if (item == nullptr) break;
      CFHolder key(MakeString(keyText != nullptr ? std::string_view(keyText.get()) : std::string_view()));
      if (key.Get() == nullptr) return nullptr;
      CFHolder value(Convert(item, depth + 1));
      if (value.Get() == nullptr) {
        if (!fError.empty()) return nullptr;
        continue;
      }
      dictionary->Set(key.Get(), value.Get());
    }
    return holder.Detach();
  }

  std::string& fError;
};

}  // namespace

CFHolder PropertyListFromBytes(std::string_view bytes, std::string& error) {
  error.clear();
  try {
    if (bytes.empty()) {
      error = "empty file, not a property list";
      return CFHolder();
    }
    if (bytes.size() > UINT32_MAX) {
      error = "too large for a property list";
      return CFHolder();
    }
    if (bytes.substr(0, 8) == "bplist00") {
      if (const char* refusal = CheckBinaryPlist(bytes)) {
        error = refusal;
        return CFHolder();
      }
    }
    // The plist element and the value under it: a value at depth d is an element at d + 2.
    if (bytes.substr(0, 8) != "bplist00" && !XmlNestingWithin(bytes, kMaxDepth + 2)) {
      error = "property list nested too deeply";
      return CFHolder();
    }
    plist_t rawRoot = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &rawRoot);
    TPlistOwner root(rawRoot);
    if (root == nullptr) {
      error = "not a valid property list (XML or binary)";
      return CFHolder();
    }
    CFHolder value(TConverter(error).Convert(root.get(), 0));
    if (value.Get() == nullptr && error.empty()) error = "property list holds no value";
    return value;
  } catch (...) {
    error = "out of memory reading a property list";
    return CFHolder();
  }
}

}  // namespace qel::platform
