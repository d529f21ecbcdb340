// Console tags and checks used throughout mediacast.
//
// KES_INFO / KES_ERR print to the console only (never to the debug log), tagged
// with the calling function's plain name and the source line, in colour.
// KES_ASSERT guards programming invariants and aborts; PTHREAD_CHECK reports a
// failed POSIX-thread call and carries on; EXEC_FUNC wraps media-library calls in
// initialisation sequences and returns the failing status from the caller.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#define KES_COLOUR_END "\33[0m"

#define KES_INFO(fmt, ...)                                              \
    do {                                                                \
        printf("\33[1;32m[KES_INFO][%s][%d]", __func__, __LINE__);      \
        printf(fmt, ##__VA_ARGS__);                                     \
        printf(KES_COLOUR_END);                                         \
    } while (0)

#define KES_ERR(fmt, ...)                                               \
    do {                                                                \
        printf("\33[1;31m[KES_ERR][%s][%d]", __func__, __LINE__);       \
        printf(fmt, ##__VA_ARGS__);                                     \
        printf(KES_COLOUR_END);                                         \
    } while (0)

#define KES_ASSERT(cond)                                                \
    do {                                                                \
        if (!(cond)) {                                                  \
            printf("ASSERT FAIL: %s %s %d\n", __FILE__,                 \
                   __PRETTY_FUNCTION__, __LINE__);                      \
            fflush(stdout);                                             \
            abort();                                                    \
        }                                                               \
    } while (0)

#define PTHREAD_CHECK(call)                                             \
    do {                                                                \
        int kes_pthread_rc_ = (call);                                   \
        if (kes_pthread_rc_ != 0 && kes_pthread_rc_ != ETIMEDOUT)       \
            printf("[PTHREAD] %s: %d: %s\n", __FILE__, __LINE__, #call); \
    } while (0)

#define EXEC_FUNC(call)                                                 \
    do {                                                                \
        int kes_exec_rc_ = (int)(call);                                 \
        if (kes_exec_rc_ != 0) {                                        \
            KES_ERR("[%s %d]exec function failed, error:%x\n",          \
                    __func__, __LINE__, (unsigned)kes_exec_rc_);        \
            return kes_exec_rc_;                                        \
        }                                                               \
        KES_INFO("(%s %d)exec function pass\n", __func__, __LINE__);    \
    } while (0)
