// A sender record of one output of a file module with one started receiver, so
// that a test can run the output's periods itself, one call at a time, without
// its thread.
#pragma once

#include "file.h"

#include <pthread.h>

class DirectSender {
public:
    DirectSender(Sys *source, unsigned int port, ReceiverCallback callback, Sys *receiver)
    {
        sender_.source = source;
        sender_.outPort = port;
        pthread_mutex_init(&sender_.lock, nullptr);
        sender_.startedReceivers = 1;
        sender_.receivers["RECEIVER_IN"] = {0, true, callback, receiver, receiver};
    }
    ~DirectSender() { pthread_mutex_destroy(&sender_.lock); }
    DirectSender(const DirectSender &) = delete;
    DirectSender &operator=(const DirectSender &) = delete;

    void Period()
    {
        ST_TEM_BUFFER buffer = {&sender_, 0};
        File::SenderMonitor(buffer);
    }

private:
    stSenderInfo_t sender_;
};
