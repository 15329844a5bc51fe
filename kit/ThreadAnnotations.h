// Annotations that let the compiler check the locking: which state a mutex
// guards, and which calls take it and give it back.
#pragma once

// Clang reads these attributes with -Wthread-safety and then reports, while it
// compiles, every access to guarded state from code that does not hold the
// guard, and every path on which a function returns holding a mutex it did not
// hold on entry. Other compilers see empty macros, so the annotations change
// neither the program nor its layout.
//
// The analysis is local to each function and knows nothing of recursion: code
// that takes a mutex it may already hold, or that hands one from a function to
// another without saying so in an annotation, is outside what it can check.
//
//   CAPABILITY("mutex")    on a class: its objects are mutexes.
//   SCOPED_CAPABILITY      on a class: holds a mutex for its own lifetime.
//   GUARDED_BY(m)          on a field: read and written only while m is held.
//   ACQUIRE(...)           on a function: returns holding the mutex (no
//                          argument: the object it is called on).
//   RELEASE(...)           on a function: gives back the mutex, which the
//                          caller must hold.
//   REQUIRES(...)          on a function: the caller must hold the mutex.
//   NO_THREAD_SAFETY_ANALYSIS  on a function: not checked; say why beside it.

#if defined(__clang__)
#define THREAD_ANNOTATION_ATTRIBUTE(x) __attribute__((x))
#else
#define THREAD_ANNOTATION_ATTRIBUTE(x)
#endif

#define CAPABILITY(x) THREAD_ANNOTATION_ATTRIBUTE(capability(x))
#define SCOPED_CAPABILITY THREAD_ANNOTATION_ATTRIBUTE(scoped_lockable)
#define GUARDED_BY(x) THREAD_ANNOTATION_ATTRIBUTE(guarded_by(x))
#define ACQUIRE(...) THREAD_ANNOTATION_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define RELEASE(...) THREAD_ANNOTATION_ATTRIBUTE(release_capability(__VA_ARGS__))
#define REQUIRES(...) THREAD_ANNOTATION_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define NO_THREAD_SAFETY_ANALYSIS THREAD_ANNOTATION_ATTRIBUTE(no_thread_safety_analysis)
