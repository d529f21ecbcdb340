// Moving an input from one source to another while the pipeline runs, keeping
// its software receiver (callback, user pointer, started state) across the move.
#include "sys.h"

#include "kes_macros.h"
#include "mutex_guard.h"

#include <algorithm>

// Rewires in a fixed order: unbind, detach the receiver, change the link records on both sides,
// attach the receiver, bind. The port and link lookups come before the first change, so a failed
// one returns with the graph untouched.
void Sys::SwtichSrc(Sys *currentSource, unsigned int currentOutPort, Sys *newSource,
                    unsigned int newOutPort, Sys *destination, unsigned int destinationInPort)
{
    MutexGuard graph(graphLock);
    KES_ASSERT(currentSource != nullptr && destination != nullptr);
    // Checked before anything changes, as the move cannot be completed without it.
    KES_ASSERT(newSource != nullptr);
    MutexGuard module(destination->moduleLock);

    auto in = destination->mapModInputInfo.find(destinationInPort);
    if (in == destination->mapModInputInfo.end()) {
        KES_ERR("Dst in port not found !\n");
        return;
    }
    auto out = currentSource->mapModOutputInfo.find(currentOutPort);
    if (out == currentSource->mapModOutputInfo.end()) {
        KES_ERR("Src out port not found !\n");
        return;
    }
    stModInputInfo_t &stIn = in->second;
    std::vector<stModInfo_t> &next = out->second.next;
    // Both name and port must match, because one output may feed several inputs of the same
    // module.
    auto link = std::find_if(next.begin(), next.end(), [&](const stModInfo_t &entry) {
        return entry.port == stIn.port && entry.name == destination->stModDesc.name;
    });
    if (link == next.end()) {
        KES_ERR("Not found connection!\n");
        return;
    }

    destination->UnBindBlock(stIn);

    bool kept = false;
    stReceiverInfo_t receiver = {};
    auto sender = currentSource->mapSenders.find(currentOutPort);
    if (sender != currentSource->mapSenders.end()) {
        // The lock covers just the copy. StopReceiver and DestroyReceiver below take the same lock
        // themselves, so it must be released before they run.
        MutexGuard guard(sender->second.lock);
        auto found = sender->second.receivers.find(stIn.name);
        if (found != sender->second.receivers.end()) {
            receiver = found->second;
            kept = true;
            KES_INFO("Recevier exist! in port %d recv %p\n", receiver.inPort,
                     reinterpret_cast<void *>(receiver.callback));
        }
    }
    // These calls find the sender through stIn.prev, so they have to run while it still names the
    // old source.
    if (kept) {
        if (receiver.started)
            destination->StopReceiver(destinationInPort);
        destination->DestroyReceiver(destinationInPort);
    }

    next.erase(link);

    // The index operator adds an empty output record when the new source has none for this port.
    stModOutputInfo_t &newOut = newSource->mapModOutputInfo[newOutPort];
    stIn.prev.name = newSource->stModDesc.name;
    stIn.prev.port = newOutPort;
    stIn.prev.frameRate = newOut.frameRate;
    newOut.next.push_back({destination->stModDesc.name, destinationInPort, stIn.frameRate});

    // CreateReceiver now resolves to the new source and sets up its sender if this is the port's
    // first receiver. A new receiver begins stopped, so the saved flag decides whether it is
    // started again.
    if (kept) {
        destination->CreateReceiver(destinationInPort, receiver.callback, receiver.user);
        if (receiver.started)
            destination->StartReceiver(destinationInPort);
    }
    destination->BindBlock(stIn);
}
