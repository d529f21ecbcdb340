// Receivers on the outputs of other modules, and the default sender threads that
// serve them.
//
// A sender record exists while its output port has receivers: the first
// CreateReceiver makes it and its thread, the last DestroyReceiver joins the
// thread and removes it. The thread runs while at least one receiver is started.
#include "sys.h"

#include "kes_macros.h"
#include "mutex_guard.h"

#include <cstdio>
#include <cstring>

bool Sys::FindFeed(unsigned int port, stModInputInfo_t *&in, Sys *&prev, bool untaggedPrev)
{
    auto found = mapModInputInfo.find(port);
    if (found == mapModInputInfo.end()) {
        KES_ERR("Can not find input port %d\n", port);
        return false;
    }
    in = &found->second;
    prev = FindObj(in->prev.name);
    if (prev == nullptr) {
        if (untaggedPrev)
            printf("Prev class is null!\n");
        else
            KES_ERR("Prev class is null!\n");
        return false;
    }
    return true;
}

stSenderInfo_t *Sys::SenderOf(stModInputInfo_t &in, Sys *prev)
{
    auto sender = prev->mapSenders.find(in.prev.port);
    return sender == prev->mapSenders.end() ? nullptr : &sender->second;
}

int Sys::CreateReceiver(unsigned int port, ReceiverCallback callback, void *user)
{
    if (callback == nullptr) {
        KES_ERR("funcRecFp is null!\n");
        return -1;
    }
    stModInputInfo_t *in;
    Sys *prev;
    if (!FindFeed(port, in, prev))
        return -1;
    stReceiverInfo_t receiver;
    receiver.inPort = static_cast<uint8_t>(port);
    receiver.started = false;
    receiver.callback = callback;
    receiver.receiver = this;
    receiver.user = user;

    stSenderInfo_t *sender = SenderOf(*in, prev);
    if (sender == nullptr) {
        // The record must not move once its lock is set up and its thread holds it.
        stSenderInfo_t &record = prev->mapSenders[in->prev.port];
        record.source = prev;
        record.outPort = in->prev.port;
        PTHREAD_CHECK(pthread_mutex_init(&record.lock, nullptr));
        record.startedReceivers = 0;
        record.receivers[in->name] = receiver;
        prev->CreateSender(record.outPort);
        return 0;
    }
    MutexGuard guard(sender->lock);
    stReceiverInfo_t &slot = sender->receivers[in->name];
    // A replaced receiver that was started stays counted as started.
    receiver.started = slot.started;
    slot = receiver;
    return 0;
}

// Starting the first receiver of a port starts its sender, stopping the last
// one stops it. The count follows the started flags, so unpaired calls cannot
// skew it.
int Sys::SetReceiverStarted(unsigned int port, bool start)
{
    stModInputInfo_t *in;
    Sys *prev;
    if (!FindFeed(port, in, prev))
        return -1;
    stSenderInfo_t *sender = SenderOf(*in, prev);
    if (sender == nullptr) {
        KES_ERR("Receiver did not create. inpot id %d current %s prev %s\n", port,
                in->name.c_str(), prev->stModDesc.name.c_str());
        return -1;
    }
    bool senderTurns = false;
    {
        MutexGuard guard(sender->lock);
        auto receiver = sender->receivers.find(in->name);
        if (receiver != sender->receivers.end() && receiver->second.started != start) {
            receiver->second.started = start;
            senderTurns = start ? sender->startedReceivers++ == 0
                                : --sender->startedReceivers == 0;
        }
    }
    if (senderTurns && start)
        prev->StartSender(sender->outPort);
    else if (senderTurns)
        prev->StopSender(sender->outPort);
    return 0;
}

int Sys::StartReceiver(unsigned int port)
{
    return SetReceiverStarted(port, true);
}

int Sys::StopReceiver(unsigned int port)
{
    return SetReceiverStarted(port, false);
}

int Sys::DestroyReceiver(unsigned int port)
{
    stModInputInfo_t *in;
    Sys *prev;
    if (!FindFeed(port, in, prev, true))
        return -1;
    stSenderInfo_t *sender = SenderOf(*in, prev);
    if (sender == nullptr)
        return 0;
    bool lastStopped = false;
    bool empty = false;
    {
        MutexGuard guard(sender->lock);
        auto receiver = sender->receivers.find(in->name);
        if (receiver != sender->receivers.end()) {
            // Destroying a started receiver stops it first.
            if (receiver->second.started)
                lastStopped = --sender->startedReceivers == 0;
            sender->receivers.erase(receiver);
        }
        empty = sender->receivers.empty();
    }
    unsigned int outPort = sender->outPort;
    if (lastStopped)
        prev->StopSender(outPort);
    if (empty) {
        prev->DestroySender(outPort);
        PTHREAD_CHECK(pthread_mutex_destroy(&sender->lock));
        prev->mapSenders.erase(outPort);
    }
    return 0;
}

void Sys::OpenSenderThread(unsigned int port, unsigned int periodMs, TemMonitorFunc monitor)
{
    auto out = mapModOutputInfo.find(port);
    KES_ASSERT(out != mapModOutputInfo.end());
    ST_TEM_ATTR attr;
    memset(&attr, 0, sizeof(attr));
    attr.u32MonitorPeriodMs = periodMs;
    attr.fpMonitor = monitor;
    attr.fpEvent = nullptr;
    attr.stUserBuffer.pTemBuffer = &mapSenders[port];
    attr.stUserBuffer.u32TemBufferSize = 0;
    attr.u32MaxEventCount = 30;
    attr.bCountLimit = 0;
    TemOpen(out->second.name.c_str(), attr);
}

int Sys::CreateSender(unsigned int port)
{
    OpenSenderThread(port, 0, SenderMonitor);
    return 0;
}

int Sys::DestroySender(unsigned int port)
{
    TemClose(mapModOutputInfo[port].name.c_str());
    return 0;
}

int Sys::StartSender(unsigned int port)
{
    TemStartMonitor(mapModOutputInfo[port].name.c_str());
    return 0;
}

int Sys::StopSender(unsigned int port)
{
    auto out = mapModOutputInfo.find(port);
    KES_ASSERT(out != mapModOutputInfo.end());
    // The sender thread reads the flag under its record's lock.
    auto sender = mapSenders.find(port);
    if (sender != mapSenders.end()) {
        MutexGuard guard(sender->second.lock);
        out->second.firstDataSent = 0;
    } else {
        out->second.firstDataSent = 0;
    }
    TemStop(out->second.name.c_str());
    return 0;
}
