/*
 * asfkit: symbol export and C linkage.
 *
 * The library is built with hidden visibility; ASFKIT_API marks the few
 * names that form its interface. Everything else stays inside the .so.
 */
#ifndef ASFKIT_EXPORT_H
#define ASFKIT_EXPORT_H

#if defined(__GNUC__) || defined(__clang__)
#define ASFKIT_API __attribute__((visibility("default")))
#else
#define ASFKIT_API
#endif

#ifdef __cplusplus
#define ASFKIT_BEGIN_DECLS extern "C" {
#define ASFKIT_END_DECLS }
#else
#define ASFKIT_BEGIN_DECLS
#define ASFKIT_END_DECLS
#endif

#endif /* ASFKIT_EXPORT_H */
