/* CoreFoundation subset: reference-counted values (strings, arrays, dictionaries, numbers,
 * booleans, data) and bundles. A value starts with one reference; CFRelease of the last one
 * frees it. Containers retain what they hold. Strings hold UTF-8 text; a string made from
 * ASCII (kCFStringEncodingASCII) refuses bytes above 127 with a null result.
 *
 * Contract:
 * - Ownership follows the names: what a Create call answers is the caller's, to CFRelease
 *   once; what a Get call answers is borrowed, valid while its owner holds it (CFRetain to
 *   keep it longer). Every live value counts in QelLiveCFObjectCount.
 * - Null is accepted everywhere and gives the neutral answer (null, 0 or false); a value of
 *   the wrong type is treated as null. Nothing throws; a Create call without memory answers
 *   null.
 * - Reference counts are atomic: values may be retained and released on any thread; a mutable
 *   container is changed by one thread at a time. */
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
enum { kCFStringEncodingMacRoman = 0, kCFStringEncodingASCII = 0x0600, kCFStringEncodingUTF8 = 0x08000100 };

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

/* CFRetain adds a reference and answers cf; CFRelease drops one and frees the value with its
 * last. Release only references you hold (from a Create call or CFRetain): after the last one
 * the value is gone, and a further release or use is the caller's fault, as with a disposed
 * handle. */
QEL_EXPORT CFTypeRef CFRetain(CFTypeRef cf);
QEL_EXPORT void CFRelease(CFTypeRef cf);
QEL_EXPORT CFIndex CFGetRetainCount(CFTypeRef cf);
/* The value's type, to hold against the ...GetTypeID answers below; 0 for null. */
QEL_EXPORT CFTypeID CFGetTypeID(CFTypeRef cf);
/* True for the same value, or equal values of one type (strings by their text, numbers by
 * value, containers by their contents); false for values of different types or one null. */
QEL_EXPORT Boolean CFEqual(CFTypeRef a, CFTypeRef b);

QEL_EXPORT CFTypeID CFStringGetTypeID(void);
QEL_EXPORT CFTypeID CFArrayGetTypeID(void);
QEL_EXPORT CFTypeID CFDictionaryGetTypeID(void);
QEL_EXPORT CFTypeID CFNumberGetTypeID(void);
QEL_EXPORT CFTypeID CFBooleanGetTypeID(void);
QEL_EXPORT CFTypeID CFDataGetTypeID(void);
QEL_EXPORT CFTypeID CFBundleGetTypeID(void);

/* Strings. alloc is ignored. A new string of the zero-terminated text in the encoding (UTF-8,
 * ASCII or Mac Roman); null for null text or bytes not valid in the encoding. */
QEL_EXPORT CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char* cStr, CFStringEncoding encoding);
QEL_EXPORT CFIndex CFStringGetLength(CFStringRef s); /* in characters */
/* Copies the text, zero-terminated, in the encoding: true; false (nothing promised of the
 * buffer) when it does not fit bufferSize bytes with its zero or cannot be encoded. */
QEL_EXPORT Boolean CFStringGetCString(CFStringRef s, char* buffer, CFIndex bufferSize, CFStringEncoding encoding);
/* The string's own zero-terminated text when it is already in that encoding (UTF-8, or ASCII
 * text), valid while the string lives; else null: use CFStringGetCString. */
QEL_EXPORT const char* CFStringGetCStringPtr(CFStringRef s, CFStringEncoding encoding);
/* Option kCFCompareCaseInsensitive compares ignoring letter case; 0 means equal. */
QEL_EXPORT CFComparisonResult CFStringCompare(CFStringRef a, CFStringRef b, CFStringCompareFlags options);

/* Arrays. A new empty array (capacity is a hint; null when negative); appending retains the
 * value (a null value is not appended). */
QEL_EXPORT CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef alloc, CFIndex capacity,
                                                  const CFArrayCallBacks* callBacks);
QEL_EXPORT void CFArrayAppendValue(CFMutableArrayRef array, const void* value);
QEL_EXPORT CFIndex CFArrayGetCount(CFArrayRef array);
QEL_EXPORT const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index); /* null outside */

/* Dictionaries: keys are compared with CFEqual. Setting retains key and value and replaces
 * (releases) a value the key had; a null key or value sets nothing. Getting answers the
 * value, borrowed, or null when the key is absent. */
QEL_EXPORT CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef alloc, CFIndex capacity,
                                                            const CFDictionaryKeyCallBacks* keyCallBacks,
                                                            const CFDictionaryValueCallBacks* valueCallBacks);
QEL_EXPORT void CFDictionarySetValue(CFMutableDictionaryRef dict, const void* key, const void* value);
QEL_EXPORT const void* CFDictionaryGetValue(CFDictionaryRef dict, const void* key);
QEL_EXPORT CFIndex CFDictionaryGetCount(CFDictionaryRef dict);

/* Numbers, booleans, data. CFNumberCreate reads a value of the type (SInt32, SInt64 or
 * double) at valuePtr; CFNumberGetValue stores the number as the type, answering false when it
 * does not convert exactly. CFDataCreate copies length bytes (null for a negative length, or
 * no bytes with a positive one); its bytes are the data's, valid while it lives. */
QEL_EXPORT CFNumberRef CFNumberCreate(CFAllocatorRef alloc, CFNumberType type, const void* valuePtr);
QEL_EXPORT Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void* valuePtr);
QEL_EXPORT Boolean CFBooleanGetValue(CFBooleanRef boolean);
QEL_EXPORT CFDataRef CFDataCreate(CFAllocatorRef alloc, const UInt8* bytes, CFIndex length);
QEL_EXPORT CFIndex CFDataGetLength(CFDataRef data);
QEL_EXPORT const UInt8* CFDataGetBytePtr(CFDataRef data);

/* Bundles. A bundle is a directory with Contents/Info.plist (XML or binary property list)
 * and its executable, named by "CFBundleExecutable", under Contents/Linux/ (the name as
 * given, or with ".so" added). Failures give null or false, and a message for the calling
 * thread from QelBundleLastError. Loading runs the executable's code: open only bundles you
 * trust, as with any shared library. */
/* Opens the bundle folder and reads its information dictionary; the bundle is the caller's
 * (CFRelease). Nothing is loaded yet. */
QEL_EXPORT CFBundleRef QelBundleCreateFromPath(const char* path);
/* Why the calling thread's last bundle call failed ("" after a success); valid until its next
 * bundle call. */
QEL_EXPORT const char* QelBundleLastError(void);
/* The bundle's folder as opened, owned by the bundle. */
QEL_EXPORT const char* QelBundleGetPath(CFBundleRef bundle);
/* The information dictionary and one of its values, borrowed from the bundle. */
QEL_EXPORT CFDictionaryRef CFBundleGetInfoDictionary(CFBundleRef bundle);
QEL_EXPORT CFTypeRef CFBundleGetValueForInfoDictionaryKey(CFBundleRef bundle, CFStringRef key);
/* Loads the executable named by "CFBundleExecutable" (a plain file name inside Contents/Linux/,
 * nothing else is opened): true, also when it was loaded already; false with the reason. A
 * file that is not a shared object of this machine, or is shorter than its own headers say
 * (a copy cut short), is refused before the loader maps it. */
QEL_EXPORT Boolean CFBundleLoadExecutable(CFBundleRef bundle);
QEL_EXPORT Boolean CFBundleIsExecutableLoaded(CFBundleRef bundle);
/* Unloads it: every pointer looked up in it is invalid afterwards, so free every object made
 * through it first. Unload before releasing the bundle's last reference. */
QEL_EXPORT void CFBundleUnloadExecutable(CFBundleRef bundle);
/* The address of an exported function or variable of the loaded executable; null (with the
 * reason) when it is not loaded or has no such name. */
QEL_EXPORT void* CFBundleGetFunctionPointerForName(CFBundleRef bundle, CFStringRef functionName);
QEL_EXPORT void* CFBundleGetDataPointerForName(CFBundleRef bundle, CFStringRef symbolName);

QEL_C_END

#endif
