// Holds a POSIX mutex for one scope.
#pragma once

#include "kes_macros.h"

#include <pthread.h>

// Locks on construction and unlocks on destruction, so every way out of the scope releases the
// mutex, which must outlive the guard.
class MutexGuard {
public:
    explicit MutexGuard(pthread_mutex_t &mutex) : mutex_(mutex)
    {
        PTHREAD_CHECK(pthread_mutex_lock(&mutex_));
    }
    ~MutexGuard() { PTHREAD_CHECK(pthread_mutex_unlock(&mutex_)); }
    // A copy would unlock the mutex a second time.
    MutexGuard(const MutexGuard &) = delete;
    MutexGuard &operator=(const MutexGuard &) = delete;

private:
    pthread_mutex_t &mutex_;
};
