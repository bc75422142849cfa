// thread_annotations.h - clang's thread-safety attributes behind macros of our own.
//
// Under clang with -Wthread-safety the compiler checks that a member annotated ORU_GUARDED_BY is
// touched only with its lock held, and that a function annotated ORU_REQUIRES is called only
// with the lock held. Under other compilers the macros are empty. Constant definitions: any
// thread.

#pragma once

#if defined(__clang__)
#define ORU_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define ORU_THREAD_ANNOTATION(x)
#endif

// A type that is a lock (a capability).
#define ORU_CAPABILITY(name) ORU_THREAD_ANNOTATION(capability(name))
// An RAII type that holds a lock for its lifetime.
#define ORU_SCOPED_CAPABILITY ORU_THREAD_ANNOTATION(scoped_lockable)
// A member that may be read or written only while the given lock is held.
#define ORU_GUARDED_BY(lock) ORU_THREAD_ANNOTATION(guarded_by(lock))
// A pointer member whose target may be used only while the given lock is held.
#define ORU_PT_GUARDED_BY(lock) ORU_THREAD_ANNOTATION(pt_guarded_by(lock))
// The caller must hold the lock (exclusively / shared).
#define ORU_REQUIRES(...) ORU_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ORU_REQUIRES_SHARED(...) ORU_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
// The function takes the lock and returns with it held (exclusively / shared).
#define ORU_ACQUIRE(...) ORU_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define ORU_ACQUIRE_SHARED(...) ORU_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
// The function releases the lock (any mode / shared).
#define ORU_RELEASE(...) ORU_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define ORU_RELEASE_SHARED(...) ORU_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
#define ORU_RELEASE_GENERIC(...) ORU_THREAD_ANNOTATION(release_generic_capability(__VA_ARGS__))
// The function takes the lock when it returns the given value.
#define ORU_TRY_ACQUIRE(...) ORU_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define ORU_TRY_ACQUIRE_SHARED(...) \
  ORU_THREAD_ANNOTATION(try_acquire_shared_capability(__VA_ARGS__))
// The caller must not hold the lock (the function takes it itself).
#define ORU_EXCLUDES(...) ORU_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// The function returns a reference to the given lock.
#define ORU_RETURN_CAPABILITY(x) ORU_THREAD_ANNOTATION(lock_returned(x))
// Asserts to the analysis that the lock is held here.
#define ORU_ASSERT_CAPABILITY(x) ORU_THREAD_ANNOTATION(assert_capability(x))
// Turns the analysis off for one function whose locking it cannot follow; say why beside it.
#define ORU_NO_THREAD_SAFETY_ANALYSIS ORU_THREAD_ANNOTATION(no_thread_safety_analysis)
