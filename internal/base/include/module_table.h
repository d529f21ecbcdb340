// The modules the framework knows, in one table: for each module id the type word
// that names it in the pipeline description (MOD), the class that implements it,
// what its ports allow in binds, and how the default sender thread of its outputs
// fetches data. The object graph, the binds, the senders and the application all
// read this table.
#pragma once

#include "mi_types.h"

#include <map>
#include <string>

// Module ids of this framework's own modules, beside the media library's
// (MI_MODULE_ID_* in mi_types.h), which are also the framework's.
enum : int {
    MODULE_ID_RTP = 38,
    MODULE_ID_FILE = 42,
};

// What a module's ports allow.
enum : unsigned int {
    BIND_HW_IN = 1,   // inputs accept a hardware bind
    BIND_SW_IN = 2,   // inputs accept software delivery
    BIND_HW_OUT = 4,  // outputs can be the source of a hardware bind
    BIND_SW_OUT = 8,  // outputs can feed software receivers
};

// How the default sender thread of an output fetches what it hands on.
enum SenderKind {
    SENDER_NONE,            // no default sender: the module has one of its own, or none
    SENDER_ENCODED_STREAM,  // encoded frames from the encoder channel
    SENDER_AUDIO_FRAME,     // audio frames from the audio input channel
    SENDER_RAW_FRAME,       // raw pictures from the output port's buffers
};

// ROW(module id, type word or nullptr, class or void, bind capability, sender kind).
// Rows without a class are media-library modules this box does not create but
// whose bind capabilities the framework keeps; RTP and FILE bind their inputs
// through their own BindBlock.
#define KES_MODULE_TABLE(ROW)                                                                  \
    ROW(MI_MODULE_ID_VENC, "VENC", Venc, BIND_HW_IN | BIND_SW_IN | BIND_SW_OUT,                \
        SENDER_ENCODED_STREAM)                                                                 \
    ROW(MI_MODULE_ID_AI, "AI", Ai, BIND_SW_OUT, SENDER_AUDIO_FRAME)                            \
    ROW(MI_MODULE_ID_AO, nullptr, void, BIND_SW_IN, SENDER_NONE)                               \
    ROW(MI_MODULE_ID_VIF, "VIF", Vif, BIND_HW_OUT | BIND_SW_OUT, SENDER_RAW_FRAME)             \
    ROW(MI_MODULE_ID_VPE, "VPE", Vpe, BIND_HW_IN | BIND_SW_IN | BIND_HW_OUT | BIND_SW_OUT,     \
        SENDER_RAW_FRAME)                                                                      \
    ROW(8, nullptr, void, BIND_SW_IN | BIND_HW_OUT | BIND_SW_OUT, SENDER_RAW_FRAME)            \
    ROW(12, nullptr, void, BIND_HW_IN | BIND_SW_IN | BIND_HW_OUT | BIND_SW_OUT,                \
        SENDER_RAW_FRAME)                                                                      \
    ROW(14, nullptr, void, BIND_HW_IN | BIND_SW_IN | BIND_HW_OUT | BIND_SW_OUT,                \
        SENDER_RAW_FRAME)                                                                      \
    ROW(15, nullptr, void, BIND_HW_IN | BIND_SW_IN | BIND_HW_OUT, SENDER_NONE)                 \
    ROW(23, nullptr, void, BIND_HW_IN | BIND_SW_IN | BIND_HW_OUT | BIND_SW_OUT,                \
        SENDER_RAW_FRAME)                                                                      \
    ROW(MI_MODULE_ID_SNR, "SNR", Snr, 0, SENDER_NONE)                                          \
    ROW(33, nullptr, void, 0, SENDER_NONE)                                                     \
    ROW(34, nullptr, void, 0, SENDER_NONE)                                                     \
    ROW(35, nullptr, void, 0, SENDER_NONE)                                                     \
    ROW(37, nullptr, void, BIND_SW_IN | BIND_SW_OUT, SENDER_NONE)                              \
    ROW(MODULE_ID_RTP, "RTP", Rtp, 0, SENDER_NONE)                                             \
    ROW(39, nullptr, void, BIND_SW_IN, SENDER_NONE)                                            \
    ROW(40, nullptr, void, BIND_SW_IN | BIND_SW_OUT, SENDER_NONE)                              \
    ROW(41, nullptr, void, BIND_SW_IN, SENDER_NONE)                                            \
    ROW(MODULE_ID_FILE, "FILE", File, BIND_SW_IN | BIND_SW_OUT, SENDER_NONE)                   \
    ROW(43, nullptr, void, BIND_SW_IN, SENDER_NONE)                                            \
    ROW(44, nullptr, void, BIND_SW_IN, SENDER_NONE)

// One row of the table without its class, for the framework, which knows no class.
struct stModuleRow_t {
    int modId;
    const char *typeWord;  // nullptr: no class of this box
    unsigned int bindBits;
    SenderKind sender;
};

#define KES_MODULE_ROW(modId, typeWord, Class, bindBits, sender) {modId, typeWord, bindBits, sender},
inline constexpr stModuleRow_t kModuleRows[] = {KES_MODULE_TABLE(KES_MODULE_ROW)};
#undef KES_MODULE_ROW

// The row of a module id, or nullptr for an id the framework does not know.
const stModuleRow_t *FindModuleRow(int modId);
// The module-type map the application gives to Sys::CreateObj: each type word of
// the table with its module id.
std::map<std::string, int> ModuleTypeWords();
