// Internal to the platform: arrays and dictionaries. Both retain what they hold and release
// it when they are freed. Dictionary keys are compared with CFEqual and hashed to match.
#pragma once

#include "CFBase.h"

#include <unordered_map>
#include <vector>

namespace qel::platform {

class CFArrayObject final : public CFObject {
 public:
  static constexpr CFTypeID kTypeID = kCFTypeIDArray;

  CFArrayObject() : CFObject(kTypeID) {}
  ~CFArrayObject() override;

  void Append(const CFObject* value);  // retains; may throw std::bad_alloc (nothing retained)
  CFIndex Count() const { return static_cast<CFIndex>(fValues.size()); }
  const CFObject* At(CFIndex index) const;  // null outside

  bool Equals(const CFObject& other) const override;
  size_t Hash() const override { return fValues.size(); }

 private:
  std::vector<const CFObject*> fValues;
};

class CFDictionaryObject final : public CFObject {
 public:
  static constexpr CFTypeID kTypeID = kCFTypeIDDictionary;

  CFDictionaryObject() : CFObject(kTypeID) {}
  ~CFDictionaryObject() override;

  // Adds or replaces; the key and value are retained, a replaced value released. May throw
  // std::bad_alloc (nothing changed).
  void Set(const CFObject* key, const CFObject* value);
  const CFObject* Get(const CFObject* key) const;
  CFIndex Count() const { return static_cast<CFIndex>(fEntries.size()); }

  bool Equals(const CFObject& other) const override;
  size_t Hash() const override { return fEntries.size(); }

 private:
  struct TKeyHash {
    size_t operator()(const CFObject* key) const { return key->Hash(); }
  };
  struct TKeyEqual {
    bool operator()(const CFObject* a, const CFObject* b) const { return ObjectsEqual(a, b); }
  };
  std::unordered_map<const CFObject*, const CFObject*, TKeyHash, TKeyEqual> fEntries;
};

}  // namespace qel::platform
