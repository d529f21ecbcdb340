// Any file given to the outputs of a file module, as a stored stream and as
// NV12 pictures: each period reads within its buffers, and every record it
// sends points at as many bytes as it says.
#include "direct_sender.h"
#include "module_classes.h"
#include "temp_box_root.h"

#include <fstream>

namespace {

// Reads every byte a record points at, so that the address sanitizer sees a
// record that claims more than its buffers hold.
volatile uint8_t sink;

void Touch(const void *bytes, size_t length)
{
    const uint8_t *p = static_cast<const uint8_t *>(bytes);
    uint8_t sum = 0;
    for (size_t i = 0; i < length; i++)
        sum = static_cast<uint8_t>(sum + p[i]);
    sink = sum;
}

void Receive(void *data, unsigned int size, void *user, unsigned char port)
{
    (void)user;
    (void)port;
    if (size != sizeof(stStreamData_t))
        abort();
    const stStreamData_t &record = *static_cast<const stStreamData_t *>(data);
    if (record.streamType == 1) {
        for (uint32_t i = 0; i < record.packCount; i++)
            Touch(record.packs[i].data, record.packs[i].length);
    } else if (record.streamType == 0) {
        Touch(record.plane0, record.width * record.height);
        Touch(record.plane1, record.width * record.height / 2);
    }
}

class Nobody : public Sys {
public:
    void Init() override {}
    void Deinit() override {}
};

const char PlayerIni[] =
    "[ROOT]\nCOUNT = 1\nNAME_0 = FILE\n"
    "[FILE]\nMOD = FILE\nCHN = 0\nDEV = 0\nIN_CNT = 0\nOUT_CNT = 2\nOUT_0 = FILE_OUT_0\nOUT_1 = FILE_OUT_1\n"
    "[FILE_OUT_0]\nPORT = 0\nFPS = 30\nFILE_READ_PATH = /customer/fuzz.bin\n"
    "DATA_TYPE = 1\nDATA_FMT = 13\nVID_W = 64\nVID_H = 32\n"
    "[FILE_OUT_1]\nPORT = 1\nFPS = 30\nFILE_READ_PATH = /customer/fuzz.bin\n"
    "DATA_TYPE = 0\nDATA_FMT = 11\nVID_W = 16\nVID_H = 8\n";

struct Player {
    TempBoxRoot box;
    Sys *file = nullptr;
    Nobody receiver;

    Player()
    {
        box.Write("/config/pipe.ini", PlayerIni);
        box.Write("/customer/fuzz.bin", "");
        RegisterModuleClasses();
        Sys::CreateObj("/config/pipe.ini", {{"FILE", 42}});
        file = Sys::FindObj("FILE");
        if (file == nullptr)
            abort();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // One player for the whole run; its box root goes when the fuzzer ends.
    static Player player;
    player.box.Write("/customer/fuzz.bin", std::string(reinterpret_cast<const char *>(data), size));
    player.file->Init();
    DirectSender stored(player.file, 0, Receive, &player.receiver);
    DirectSender pictures(player.file, 1, Receive, &player.receiver);
    for (int i = 0; i < 6; i++) {
        stored.Period();
        pictures.Period();
    }
    player.file->Deinit();
    return 0;
}
