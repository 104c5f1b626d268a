// CoreFoundation values: reference counts, type ids, strings in their three encodings and
// their comparison, arrays, dictionaries, numbers, booleans, data, and the live-value count.
#include <qelplatform/CoreFoundation.h>
#include <qelplatform/QelPlatformHost.h>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Every test must leave as many live values as it found.
class PlatformCF : public ::testing::Test {
 protected:
  // gtest runs SetUp just before a test body and TearDown just after it on the same object, so the
  // stored number is a baseline for that one test. A failed ASSERT_ leaves the body before the
  // releases further down, so the count check then fails too; look at the first failure for the
  // cause.
  void SetUp() override { fLiveAtStart = QelLiveCFObjectCount(); }
  void TearDown() override { EXPECT_EQ(QelLiveCFObjectCount(), fLiveAtStart) << "values leaked or freed twice"; }

  SInt32 fLiveAtStart = 0;
};

// The caller owns the returned reference and must release it. Refused text gives null, which tests
// of bad input rely on.
CFStringRef Str(const char* text, CFStringEncoding encoding = kCFStringEncodingUTF8) {
  return CFStringCreateWithCString(kCFAllocatorDefault, text, encoding);
}

// CFNumberCreate reads through an untyped pointer, so the type constant must match the C type
// behind it: a 4-byte SInt32 read as a double would run past the parameter.
CFNumberRef Int32(SInt32 value) { return CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &value); }
CFNumberRef Double(double value) { return CFNumberCreate(kCFAllocatorDefault, kCFNumberDoubleType, &value); }

std::string Utf8Of(CFStringRef s) {
  const char* text = CFStringGetCStringPtr(s, kCFStringEncodingUTF8);
  return text != nullptr ? text : "<none>";
}

// Follows one string through a direct retain, an array and a dictionary. The test holds one
// reference of its own throughout, so a count of 2 means one more holder and a return to 1 means
// that holder let go.
TEST_F(PlatformCF, RetainCountsFollowRetainReleaseAndContainers) {
  CFStringRef s = Str("value");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(CFGetRetainCount(s), 1);
  EXPECT_EQ(CFRetain(s), static_cast<CFTypeRef>(s));
  EXPECT_EQ(CFGetRetainCount(s), 2);
  CFRelease(s);
  EXPECT_EQ(CFGetRetainCount(s), 1);

  CFMutableArrayRef array = CFArrayCreateMutable(kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks);
  CFArrayAppendValue(array, s);
  EXPECT_EQ(CFGetRetainCount(s), 2) << "an array retains what it holds";
  CFRelease(array);
  EXPECT_EQ(CFGetRetainCount(s), 1) << "and releases it when freed";

  CFMutableDictionaryRef dict = CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                                          &kCFTypeDictionaryValueCallBacks);
  CFStringRef key = Str("key");
  CFStringRef other = Str("other");
  CFDictionarySetValue(dict, key, s);
  EXPECT_EQ(CFGetRetainCount(key), 2);
  EXPECT_EQ(CFGetRetainCount(s), 2);
  // The dictionary swaps its reference: s drops from 2 to 1 while other rises from 1 to 2. The
  // test's own reference keeps s alive, so its count can still be read.
  CFDictionarySetValue(dict, key, other);
  EXPECT_EQ(CFGetRetainCount(s), 1) << "a replaced value is released";
  EXPECT_EQ(CFGetRetainCount(other), 2);
  CFDictionarySetValue(dict, key, other);  // the same value again must not free it
  EXPECT_EQ(CFGetRetainCount(other), 2);
  CFRelease(dict);
  EXPECT_EQ(CFGetRetainCount(key), 1);
  EXPECT_EQ(CFGetRetainCount(other), 1);

  CFRelease(key);
  CFRelease(other);
  CFRelease(s);
  CFRelease(nullptr);  // ignored
  EXPECT_EQ(CFRetain(nullptr), nullptr);
}

// Eight threads make 20000 retain and release pairs each, 160000 in total. With a count that is
// not updated atomically, some updates would be lost and the final value would drift from 1. The
// test's own reference keeps the count from reaching zero while the threads run.
TEST_F(PlatformCF, RetainAndReleaseFromManyThreadsKeepTheCount) {
  CFStringRef s = Str("shared");
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([s] {
      for (int i = 0; i < 20000; ++i) {
        CFRetain(s);
        CFRelease(s);
      }
    });
  }
  // The joins must come before the count is read, or pairs still in progress could show.
  // Destroying a std::thread that is still joinable would also end the process.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(CFGetRetainCount(s), 1);
  CFRelease(s);
}

TEST_F(PlatformCF, EveryKindHasItsOwnStableTypeId) {
  CFStringRef s = Str("x");
  CFMutableArrayRef a = CFArrayCreateMutable(kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks);
  CFMutableDictionaryRef d = CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                                       &kCFTypeDictionaryValueCallBacks);
  CFNumberRef n = Int32(1);
  const UInt8 bytes[] = {1, 2};
  CFDataRef data = CFDataCreate(kCFAllocatorDefault, bytes, 2);
  struct TCase {
    CFTypeRef value;
    CFTypeID id;
  };
  const TCase cases[] = {{s, CFStringGetTypeID()},
                         {a, CFArrayGetTypeID()},
                         {d, CFDictionaryGetTypeID()},
                         {n, CFNumberGetTypeID()},
                         {kCFBooleanTrue, CFBooleanGetTypeID()},
                         {data, CFDataGetTypeID()}};
  // A set drops duplicates, so its final size proves the ids differ: six from the table plus the
  // bundle id give 7, and two kinds sharing an id would give 6.
  std::set<CFTypeID> ids;
  for (const TCase& c : cases) {
    ASSERT_NE(c.value, nullptr);
    EXPECT_EQ(CFGetTypeID(c.value), c.id);
    // Zero is what CFGetTypeID gives for null, so no real kind may use it.
    EXPECT_NE(c.id, 0u);
    ids.insert(c.id);
  }
  ids.insert(CFBundleGetTypeID());
  EXPECT_EQ(ids.size(), 7u) << "the seven kinds have distinct ids";
  EXPECT_EQ(CFStringGetTypeID(), CFGetTypeID(s)) << "stable from call to call";
  EXPECT_EQ(CFGetTypeID(nullptr), 0u);
  // kCFBooleanTrue is left out because the test did not create it. The casts give the list a
  // single element type.
  for (CFTypeRef v : {CFTypeRef(s), CFTypeRef(a), CFTypeRef(d), CFTypeRef(n), CFTypeRef(data)}) CFRelease(v);
}

TEST_F(PlatformCF, AsciiStringsRefuseBytesAbove127) {
  struct TCase {
    const char* bytes;
    bool accepted;
  };
  // The limit is tested from both sides: 0x7F is 127 and passes, 0x80 is 128 and fails. One high
  // byte anywhere refuses the whole string, even where the bytes would be valid UTF-8.
  const TCase cases[] = {
      {"image/png", true}, {"", true}, {"\x7F", true}, {"\x80", false}, {"caf\xC3\xA9", false}, {"png\xFF", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.bytes);
    CFStringRef s = Str(c.bytes, kCFStringEncodingASCII);
    EXPECT_EQ(s != nullptr, c.accepted);
    if (s != nullptr) {
      EXPECT_EQ(Utf8Of(s), c.bytes);
      CFRelease(s);
    }
  }
  EXPECT_EQ(Str(nullptr, kCFStringEncodingASCII), nullptr);
  EXPECT_EQ(Str("abc", 0x0201), nullptr) << "an encoding not offered is refused";
}

TEST_F(PlatformCF, Utf8StringsAreCheckedAndCountedInUtf16Units) {
  struct TCase {
    const char* name;
    const char* bytes;
    CFIndex length;  // -1: refused
  };
  // Lengths count UTF-16 units, not bytes: E2 82 AC is U+20AC, three bytes but one unit, while F0
  // 9F 98 80 is U+1F600 and needs a surrogate pair, so two. Among the refused, C0 AF would decode
  // to 0x2F, which fits in one byte; ED A0 80 would be the surrogate U+D800; F4 90 80 80 would be
  // U+110000, one past the last code point.
  const TCase cases[] = {
      {"ascii", "png", 3},
      {"two-byte", "\xC3\xA9t\xC3\xA9", 3},
      {"three-byte", "\xE2\x82\xAC", 1},
      {"four-byte counts two", "\xF0\x9F\x98\x80", 2},
      {"overlong slash", "\xC0\xAF", -1},
      {"surrogate", "\xED\xA0\x80", -1},
      {"cut short", "ab\xE2\x82", -1},
      {"above U+10FFFF", "\xF4\x90\x80\x80", -1},
      {"lone continuation", "\x80", -1},
      {"five-byte lead", "\xF8\x88\x80\x80\x80", -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    CFStringRef s = Str(c.bytes);
    // A refused string is null, so there is nothing to release before moving on.
    if (c.length < 0) {
      EXPECT_EQ(s, nullptr);
      continue;
    }
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(CFStringGetLength(s), c.length);
    EXPECT_EQ(Utf8Of(s), c.bytes);
    CFRelease(s);
  }
}

TEST_F(PlatformCF, MacRomanConvertsBothWays) {
  struct TCase {
    const char* macRoman;
    const char* utf8;
  };
  const TCase cases[] = {
      {"Caf\x8E", "Caf\xC3\xA9"},  // é
      {"\x8A", "\xC3\xA4"},        // ä
      {"\xA5", "\xE2\x80\xA2"},    // bullet
      {"\xDB", "\xE2\x82\xAC"},    // euro sign
      {"\xF0", "\xEF\xA3\xBF"},    // U+F8FF, in the private use area
      {"\xCA", "\xC2\xA0"},        // no-break space
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.macRoman);
    CFStringRef s = Str(c.macRoman, kCFStringEncodingMacRoman);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Utf8Of(s), c.utf8);
    CFRelease(s);
  }

  // Every byte comes back as itself: the table has no holes and no duplicates.
  std::string all;
  // The loop starts at 1 because a zero byte would end the C string early. The counter is an int
  // so that it can reach 256 and stop.
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  CFStringRef s = Str(all.c_str(), kCFStringEncodingMacRoman);
  ASSERT_NE(s, nullptr);
  // Each of the 255 bytes maps to a character that takes one UTF-16 unit.
  EXPECT_EQ(CFStringGetLength(s), 255);
  // Exactly enough room: 255 characters and the closing zero.
  char back[256];
  ASSERT_TRUE(CFStringGetCString(s, back, sizeof back, kCFStringEncodingMacRoman));
  EXPECT_EQ(std::string(back), all);
  CFRelease(s);

  CFStringRef noMacRoman = Str("\xE2\x86\x92");  // an arrow, not in Mac Roman
  // Filled beforehand so that the empty result proves the failing call wrote to the buffer.
  char out[8] = "junk";
  EXPECT_FALSE(CFStringGetCString(noMacRoman, out, sizeof out, kCFStringEncodingMacRoman));
  EXPECT_STREQ(out, "") << "a failed conversion leaves an empty string";
  CFRelease(noMacRoman);
}

TEST_F(PlatformCF, GetCStringNeedsRoomAndARepresentableText) {
  CFStringRef ascii = Str("abc");
  CFStringRef accented = Str("\xC3\xA9");
  char buffer[8];
  // "abc" takes three characters plus the zero, so size 3 fails and size 4 just fits.
  EXPECT_FALSE(CFStringGetCString(ascii, buffer, 3, kCFStringEncodingUTF8)) << "no room for the zero byte";
  EXPECT_TRUE(CFStringGetCString(ascii, buffer, 4, kCFStringEncodingASCII));
  EXPECT_STREQ(buffer, "abc");
  EXPECT_FALSE(CFStringGetCString(accented, buffer, sizeof buffer, kCFStringEncodingASCII));
  EXPECT_TRUE(CFStringGetCString(accented, buffer, sizeof buffer, kCFStringEncodingUTF8));
  EXPECT_STREQ(buffer, "\xC3\xA9");
  EXPECT_FALSE(CFStringGetCString(ascii, nullptr, 8, kCFStringEncodingUTF8));

  // A direct pointer is possible only when the stored bytes already are the text in the requested
  // encoding. "abc" reads the same in ASCII and UTF-8; é is stored as C3 A9, while Mac Roman
  // writes it as the single byte 8E.
  EXPECT_NE(CFStringGetCStringPtr(ascii, kCFStringEncodingASCII), nullptr);
  EXPECT_EQ(CFStringGetCStringPtr(accented, kCFStringEncodingASCII), nullptr);
  EXPECT_EQ(CFStringGetCStringPtr(accented, kCFStringEncodingMacRoman), nullptr)
      << "the stored bytes are not Mac Roman";
  EXPECT_NE(CFStringGetCStringPtr(accented, kCFStringEncodingUTF8), nullptr);
  CFRelease(ascii);
  CFRelease(accented);
}

TEST_F(PlatformCF, CompareOrdersByCodePointWithOrWithoutCase) {
  struct TCase {
    const char* a;
    const char* b;
    CFStringCompareFlags options;
    CFComparisonResult expected;
  };
  const CFStringCompareFlags ci = kCFCompareCaseInsensitive;
  // Without the flag 'P' (0x50) sorts before 'p' (0x70). With it, "aB" is compared as "ab", and
  // '_' (0x5F) comes before 'b' (0x62); folding to upper case would reverse that, as 'B' is 0x42.
  // The É and é pair shows that folding reaches beyond ASCII. Its literals are split because a hex
  // escape takes every hex digit that follows, so "\x89C" would swallow the C.
  const TCase cases[] = {
      {"image/PNG", "image/png", ci, 0},
      {"PNG", "png", 0, -1},
      {"png", "PNG", 0, 1},
      {"abc", "abd", ci, -1},
      {"abd", "ABC", ci, 1},
      {"ab", "abc", ci, -1},
      {"abc", "ab", 0, 1},
      {"", "", 0, 0},
      {"Zebra", "banana", 0, -1},
      {"Zebra", "banana", ci, 1},
      {"a_", "aB", ci, -1},  // letters compare as lower case, which sorts after '_'
      {"\xC3\x89"
       "COLE",
       "\xC3\xA9"
       "cole",
       ci, 0},
      {"\xC3\xA9", "f", 0, 1},  // by code point, not by byte sign
      {"\xE2\x82\xAC", "\xF0\x9F\x98\x80", 0, -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b + (c.options ? " ignoring case" : ""));
    CFStringRef a = Str(c.a);
    CFStringRef b = Str(c.b);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(CFStringCompare(a, b, c.options), c.expected);
    CFRelease(a);
    CFRelease(b);
  }
}

TEST_F(PlatformCF, ArraysHoldValuesInOrder) {
  CFMutableArrayRef array = CFArrayCreateMutable(kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks);
  ASSERT_NE(array, nullptr);
  std::vector<CFStringRef> values;
  // Each string has two holders after the append: the vector, whose references the test releases
  // later, and the array.
  for (const char* text : {"one", "two", "three"}) {
    values.push_back(Str(text));
    CFArrayAppendValue(array, values.back());
  }
  CFArrayAppendValue(array, nullptr);  // not stored
  ASSERT_EQ(CFArrayGetCount(array), 3);
  // Compares pointers, so the array must return the very objects it was given, not equal copies.
  for (CFIndex i = 0; i < 3; ++i) EXPECT_EQ(CFArrayGetValueAtIndex(array, i), values[static_cast<size_t>(i)]);
  EXPECT_EQ(CFArrayGetValueAtIndex(array, -1), nullptr);
  EXPECT_EQ(CFArrayGetValueAtIndex(array, 3), nullptr);
  // The cast gets past the compiler, so the call has to check the kind at run time.
  EXPECT_EQ(CFArrayGetCount(reinterpret_cast<CFArrayRef>(values[0])), 0) << "a string is not an array";
  EXPECT_EQ(CFArrayGetCount(nullptr), 0);
  // From here the array holds the only references, which makes the read of index 2 a real test of
  // its ownership. The value it returns carries no new reference and must not be released.
  for (CFStringRef s : values) CFRelease(s);
  EXPECT_EQ(Utf8Of(static_cast<CFStringRef>(CFArrayGetValueAtIndex(array, 2))), "three")
      << "the array keeps them alive";
  CFRelease(array);
}

TEST_F(PlatformCF, DictionariesFindKeysByEquality) {
  CFMutableDictionaryRef dict = CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                                          &kCFTypeDictionaryValueCallBacks);
  ASSERT_NE(dict, nullptr);
  CFStringRef key = Str("CFBundleExecutable");
  CFStringRef value = Str("QelPng");
  CFNumberRef three = Int32(3);
  CFDictionarySetValue(dict, key, value);
  // Keys of different kinds can share one dictionary; this number sits beside a string key.
  CFDictionarySetValue(dict, three, kCFBooleanTrue);
  EXPECT_EQ(CFDictionaryGetCount(dict), 2);

  CFStringRef sameKey = Str("CFBundleExecutable");  // another object, equal text
  EXPECT_EQ(CFDictionaryGetValue(dict, sameKey), value);
  CFNumberRef threeAsDouble = Double(3.0);
  EXPECT_EQ(CFDictionaryGetValue(dict, threeAsDouble), kCFBooleanTrue) << "3 and 3.0 are one key";
  CFStringRef otherCase = Str("cfbundleexecutable");
  EXPECT_EQ(CFDictionaryGetValue(dict, otherCase), nullptr) << "keys compare with case";
  EXPECT_EQ(CFDictionaryGetValue(dict, nullptr), nullptr);

  // Stores through one key object and reads back through the other, so both must reach the same
  // entry.
  CFDictionarySetValue(dict, sameKey, three);
  EXPECT_EQ(CFDictionaryGetCount(dict), 2) << "setting an equal key replaces";
  EXPECT_EQ(CFDictionaryGetValue(dict, key), three);

  for (CFTypeRef v : {CFTypeRef(key), CFTypeRef(value), CFTypeRef(three), CFTypeRef(sameKey), CFTypeRef(threeAsDouble),
                      CFTypeRef(otherCase)}) {
    CFRelease(v);
  }
  CFRelease(dict);
}

TEST_F(PlatformCF, EqualityComparesContents) {
  // The array retains each string, so the local reference is dropped at once and the array ends up
  // as sole owner. The caller must release the returned array.
  auto makeArray = [](std::initializer_list<const char*> texts) {
    CFMutableArrayRef array = CFArrayCreateMutable(kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks);
    for (const char* text : texts) {
      CFStringRef s = Str(text);
      CFArrayAppendValue(array, s);
      CFRelease(s);
    }
    return array;
  };
  // Each call creates new strings, so ab and ab2 share no elements and can only be equal if the
  // elements are compared by content.
  CFMutableArrayRef ab = makeArray({"a", "b"});
  CFMutableArrayRef ab2 = makeArray({"a", "b"});
  CFMutableArrayRef ba = makeArray({"b", "a"});
  CFStringRef a = Str("a");
  const UInt8 bytes[] = {1, 2, 3};
  CFDataRef d1 = CFDataCreate(kCFAllocatorDefault, bytes, 3);
  CFDataRef d2 = CFDataCreate(kCFAllocatorDefault, bytes, 3);
  // The first two of the same three bytes, so d1 and d3 differ in length alone.
  CFDataRef d3 = CFDataCreate(kCFAllocatorDefault, bytes, 2);

  EXPECT_TRUE(CFEqual(ab, ab2));
  EXPECT_FALSE(CFEqual(ab, ba)) << "order matters in arrays";
  EXPECT_FALSE(CFEqual(ab, a)) << "different kinds are never equal";
  EXPECT_TRUE(CFEqual(d1, d2));
  EXPECT_FALSE(CFEqual(d1, d3));
  EXPECT_FALSE(CFEqual(a, nullptr));
  EXPECT_FALSE(CFEqual(kCFBooleanTrue, kCFBooleanFalse));
  for (CFTypeRef v :
       {CFTypeRef(ab), CFTypeRef(ab2), CFTypeRef(ba), CFTypeRef(a), CFTypeRef(d1), CFTypeRef(d2), CFTypeRef(d3)}) {
    CFRelease(v);
  }
}

TEST_F(PlatformCF, NumbersConvertAndSayWhenTheyLoseTheValue) {
  struct TCase {
    const char* name;
    CFNumberType madeAs;
    SInt64 integer;
    double real;
    CFNumberType readAs;
    // Whether CFNumberGetValue should report success, meaning that the value survived the
    // conversion unchanged.
    bool exact;
    SInt64 expectedInteger;
    double expectedReal;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A lossy read still writes its closest result: 2.5 is cut to 2, 1 << 40 is held at INT32_MAX,
  // 1e30 at INT64_MAX, and NaN becomes 0. INT64_MAX is 2^63 - 1, which a double cannot hold, so it
  // rounds to 2^63 and counts as inexact. Each row fills only the expected field that its readAs
  // type uses; the other stays 0.
  const TCase cases[] = {
      {"SInt32 as SInt64", kCFNumberSInt32Type, -5, 0, kCFNumberSInt64Type, true, -5, 0},
      {"SInt32 as double", kCFNumberSInt32Type, -5, 0, kCFNumberDoubleType, true, 0, -5.0},
      {"big SInt64 as SInt32", kCFNumberSInt64Type, SInt64{1} << 40, 0, kCFNumberSInt32Type, false, INT32_MAX, 0},
      {"small SInt64 as SInt32", kCFNumberSInt64Type, -(SInt64{1} << 40), 0, kCFNumberSInt32Type, false, INT32_MIN, 0},
      {"SInt64 max as double", kCFNumberSInt64Type, INT64_MAX, 0, kCFNumberDoubleType, false, 0, 9223372036854775808.0},
      {"2.5 as SInt32", kCFNumberDoubleType, 0, 2.5, kCFNumberSInt32Type, false, 2, 0},
      {"-7.0 as SInt32", kCFNumberDoubleType, 0, -7.0, kCFNumberSInt32Type, true, -7, 0},
      {"1e30 as SInt64", kCFNumberDoubleType, 0, 1e30, kCFNumberSInt64Type, false, INT64_MAX, 0},
      {"NaN as SInt64", kCFNumberDoubleType, 0, nan, kCFNumberSInt64Type, false, 0, 0},
      {"double as double", kCFNumberDoubleType, 0, 0.1, kCFNumberDoubleType, true, 0, 0.1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    SInt32 i32 = static_cast<SInt32>(c.integer);
    SInt64 i64 = c.integer;
    double real = c.real;
    // Picks the variable whose C type matches madeAs. The narrowed i32 is meaningless for rows
    // such as 1 << 40, but those are made from i64.
    const void* in = c.madeAs == kCFNumberSInt32Type   ? static_cast<const void*>(&i32)
                     : c.madeAs == kCFNumberSInt64Type ? static_cast<const void*>(&i64)
                                                       : static_cast<const void*>(&real);
    CFNumberRef n = CFNumberCreate(kCFAllocatorDefault, c.madeAs, in);
    ASSERT_NE(n, nullptr);
    if (c.readAs == kCFNumberSInt32Type) {
      // A preset that no row expects, so a call that leaves the output untouched cannot pass by
      // chance.
      SInt32 out = 12345;
      EXPECT_EQ(CFNumberGetValue(n, c.readAs, &out) != 0, c.exact);
      EXPECT_EQ(out, c.expectedInteger);
    } else if (c.readAs == kCFNumberSInt64Type) {
      SInt64 out = 12345;
      EXPECT_EQ(CFNumberGetValue(n, c.readAs, &out) != 0, c.exact);
      EXPECT_EQ(out, c.expectedInteger);
    } else {
      double out = 12345;
      EXPECT_EQ(CFNumberGetValue(n, c.readAs, &out) != 0, c.exact);
      EXPECT_EQ(out, c.expectedReal);
    }
    CFRelease(n);
  }

  SInt32 one = 1;
  EXPECT_EQ(CFNumberCreate(kCFAllocatorDefault, 99, &one), nullptr) << "a type not offered is refused";
  EXPECT_EQ(CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, nullptr), nullptr);
  CFNumberRef n = Int32(1);
  EXPECT_FALSE(CFNumberGetValue(n, 99, &one));
  CFNumberRef three = Int32(3);
  CFNumberRef threeAndAHalf = Double(3.5);
  CFNumberRef threeAsDouble = Double(3.0);
  // Equality goes by numeric value across storage types, in line with the dictionary treating 3
  // and 3.0 as one key.
  EXPECT_TRUE(CFEqual(three, threeAsDouble));
  EXPECT_FALSE(CFEqual(three, threeAndAHalf));
  for (CFTypeRef v : {CFTypeRef(n), CFTypeRef(three), CFTypeRef(threeAndAHalf), CFTypeRef(threeAsDouble)}) CFRelease(v);
}

TEST_F(PlatformCF, BooleansAreStaticValues) {
  EXPECT_TRUE(CFBooleanGetValue(kCFBooleanTrue));
  EXPECT_FALSE(CFBooleanGetValue(kCFBooleanFalse));
  EXPECT_NE(kCFBooleanTrue, kCFBooleanFalse);
  // Only compared with itself later, so the test does not depend on what count a static value
  // reports.
  CFIndex count = CFGetRetainCount(kCFBooleanTrue);
  // Two releases with no retain before them would free an ordinary value that has a single holder.
  CFRelease(kCFBooleanTrue);
  CFRelease(kCFBooleanTrue);
  EXPECT_EQ(CFGetRetainCount(kCFBooleanTrue), count) << "releasing a static value changes nothing";
  EXPECT_TRUE(CFBooleanGetValue(kCFBooleanTrue));
  CFStringRef notABoolean = Str("true");
  // The kind is checked rather than the text, so even a string reading "true" gives false.
  EXPECT_FALSE(CFBooleanGetValue(reinterpret_cast<CFBooleanRef>(notABoolean)));
  CFRelease(notABoolean);
}

TEST_F(PlatformCF, DataKeepsItsOwnCopy) {
  UInt8 bytes[] = {9, 8, 7, 6};
  CFDataRef data = CFDataCreate(kCFAllocatorDefault, bytes, 4);
  ASSERT_NE(data, nullptr);
  // Changing the source after creation shows whether the data copied it: the first byte must still
  // read 9.
  bytes[0] = 0;
  ASSERT_EQ(CFDataGetLength(data), 4);
  EXPECT_EQ(std::memcmp(CFDataGetBytePtr(data), "\x09\x08\x07\x06", 4), 0);
  CFRelease(data);

  // A null pointer is accepted when the length is 0, since there is nothing to read, and refused
  // with length 4. A negative length is refused even with a valid pointer.
  CFDataRef empty = CFDataCreate(kCFAllocatorDefault, nullptr, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(CFDataGetLength(empty), 0);
  CFRelease(empty);
  EXPECT_EQ(CFDataCreate(kCFAllocatorDefault, bytes, -1), nullptr);
  EXPECT_EQ(CFDataCreate(kCFAllocatorDefault, nullptr, 4), nullptr);
}

}  // namespace
