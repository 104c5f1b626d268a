/* CoreFoundation subset: reference-counted values (strings, arrays, dictionaries, numbers,
 * booleans, data) and bundles. A value starts with one reference; CFRelease of the last one
 * frees it. Containers retain what they hold. Strings hold UTF-8 text; a string made from
 * ASCII (kCFStringEncodingASCII) refuses bytes above 127 with a null result. */
#ifndef QELPLATFORM_COREFOUNDATION_H
#define QELPLATFORM_COREFOUNDATION_H

#include "MacTypes.h"

QEL_C_BEGIN

typedef const void* CFTypeRef;
typedef UInt32 CFTypeID;
typedef SInt32 CFIndex;
typedef UInt32 CFOptionFlags;
typedef const struct __CFAllocator* CFAllocatorRef;
typedef const struct __CFString* CFStringRef;
typedef const struct __CFArray* CFArrayRef;
typedef struct __CFArray* CFMutableArrayRef;
typedef const struct __CFDictionary* CFDictionaryRef;
typedef struct __CFDictionary* CFMutableDictionaryRef;
typedef const struct __CFNumber* CFNumberRef;
typedef const struct __CFBoolean* CFBooleanRef;
typedef const struct __CFData* CFDataRef;
typedef struct __CFBundle* CFBundleRef;

#define kCFAllocatorDefault ((CFAllocatorRef)0)

typedef UInt32 CFStringEncoding;
enum {
  kCFStringEncodingMacRoman = 0,
  kCFStringEncodingASCII = 0x0600,
  kCFStringEncodingUTF8 = 0x08000100
};

typedef SInt32 CFComparisonResult;
enum { kCFCompareLessThan = -1, kCFCompareEqualTo = 0, kCFCompareGreaterThan = 1 };
typedef CFOptionFlags CFStringCompareFlags;
enum { kCFCompareCaseInsensitive = 1 };

typedef SInt32 CFNumberType;
enum { kCFNumberSInt32Type = 3, kCFNumberSInt64Type = 4, kCFNumberDoubleType = 13 };

/* Callback records are accepted for the shape of the calls; values are always retained. */
typedef struct CFArrayCallBacks CFArrayCallBacks;
typedef struct CFDictionaryKeyCallBacks CFDictionaryKeyCallBacks;
typedef struct CFDictionaryValueCallBacks CFDictionaryValueCallBacks;
QEL_EXPORT extern const CFArrayCallBacks kCFTypeArrayCallBacks;
QEL_EXPORT extern const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks;
QEL_EXPORT extern const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks;
QEL_EXPORT extern const CFBooleanRef kCFBooleanTrue;
QEL_EXPORT extern const CFBooleanRef kCFBooleanFalse;

QEL_EXPORT CFTypeRef CFRetain(CFTypeRef cf);
QEL_EXPORT void CFRelease(CFTypeRef cf);
QEL_EXPORT CFIndex CFGetRetainCount(CFTypeRef cf);
QEL_EXPORT CFTypeID CFGetTypeID(CFTypeRef cf);
QEL_EXPORT Boolean CFEqual(CFTypeRef a, CFTypeRef b);

QEL_EXPORT CFTypeID CFStringGetTypeID(void);
QEL_EXPORT CFTypeID CFArrayGetTypeID(void);
QEL_EXPORT CFTypeID CFDictionaryGetTypeID(void);
QEL_EXPORT CFTypeID CFNumberGetTypeID(void);
QEL_EXPORT CFTypeID CFBooleanGetTypeID(void);
QEL_EXPORT CFTypeID CFDataGetTypeID(void);
QEL_EXPORT CFTypeID CFBundleGetTypeID(void);

/* Strings */
QEL_EXPORT CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char* cStr,
                                                 CFStringEncoding encoding);
QEL_EXPORT CFIndex CFStringGetLength(CFStringRef s); /* in characters */
QEL_EXPORT Boolean CFStringGetCString(CFStringRef s, char* buffer, CFIndex bufferSize,
                                      CFStringEncoding encoding);
QEL_EXPORT const char* CFStringGetCStringPtr(CFStringRef s, CFStringEncoding encoding);
/* Option kCFCompareCaseInsensitive compares ignoring letter case; 0 means equal. */
QEL_EXPORT CFComparisonResult CFStringCompare(CFStringRef a, CFStringRef b,
                                              CFStringCompareFlags options);

/* Arrays */
QEL_EXPORT CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef alloc, CFIndex capacity,
                                                  const CFArrayCallBacks* callBacks);
QEL_EXPORT void CFArrayAppendValue(CFMutableArrayRef array, const void* value);
QEL_EXPORT CFIndex CFArrayGetCount(CFArrayRef array);
QEL_EXPORT const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index); /* null outside */

/* Dictionaries: keys are compared with CFEqual. */
QEL_EXPORT CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef alloc, CFIndex capacity,
                                                            const CFDictionaryKeyCallBacks* keyCallBacks,
                                                            const CFDictionaryValueCallBacks* valueCallBacks);
QEL_EXPORT void CFDictionarySetValue(CFMutableDictionaryRef dict, const void* key, const void* value);
QEL_EXPORT const void* CFDictionaryGetValue(CFDictionaryRef dict, const void* key);
QEL_EXPORT CFIndex CFDictionaryGetCount(CFDictionaryRef dict);

/* Numbers, booleans, data */
QEL_EXPORT CFNumberRef CFNumberCreate(CFAllocatorRef alloc, CFNumberType type, const void* valuePtr);
QEL_EXPORT Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void* valuePtr);
QEL_EXPORT Boolean CFBooleanGetValue(CFBooleanRef boolean);
QEL_EXPORT CFDataRef CFDataCreate(CFAllocatorRef alloc, const UInt8* bytes, CFIndex length);
QEL_EXPORT CFIndex CFDataGetLength(CFDataRef data);
QEL_EXPORT const UInt8* CFDataGetBytePtr(CFDataRef data);

/* Bundles. A bundle is a directory with Contents/Info.plist (XML or binary property list)
 * and its executable, named by "CFBundleExecutable", under Contents/Linux/ (the name as
 * given, or with ".so" added). Failures give null or false, and a message for the calling
 * thread from QelBundleLastError. */
QEL_EXPORT CFBundleRef QelBundleCreateFromPath(const char* path);
QEL_EXPORT const char* QelBundleLastError(void);
QEL_EXPORT const char* QelBundleGetPath(CFBundleRef bundle);
QEL_EXPORT CFDictionaryRef CFBundleGetInfoDictionary(CFBundleRef bundle);
QEL_EXPORT CFTypeRef CFBundleGetValueForInfoDictionaryKey(CFBundleRef bundle, CFStringRef key);
QEL_EXPORT Boolean CFBundleLoadExecutable(CFBundleRef bundle);
QEL_EXPORT Boolean CFBundleIsExecutableLoaded(CFBundleRef bundle);
QEL_EXPORT void CFBundleUnloadExecutable(CFBundleRef bundle);
QEL_EXPORT void* CFBundleGetFunctionPointerForName(CFBundleRef bundle, CFStringRef functionName);
QEL_EXPORT void* CFBundleGetDataPointerForName(CFBundleRef bundle, CFStringRef symbolName);

QEL_C_END

#endif
