/* Export and linkage macros shared by the platform library, plug-in bundles and hosts.
 * QEL_EXPORT marks a name that a shared object exports; everything else is built hidden. */
#ifndef QELPLATFORM_EXPORT_H
#define QELPLATFORM_EXPORT_H

#define QEL_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
#define QEL_C_BEGIN extern "C" {
#define QEL_C_END }
#else
#define QEL_C_BEGIN
#define QEL_C_END
#endif

#endif
