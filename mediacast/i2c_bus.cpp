// The DAC's I2C adapter. Its messages name the ES7210; they stay word for word as
// the box's logs have always shown them.
#include "i2c_bus.h"

#include "debug_log.h"
#include "i2c_adapter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

const char AdapterPath[] = "/dev/i2c-1";

// Built at the first call and shared by all the functions below, so open or closed is a single
// state for the whole process.
I2cAdapter &Adapter()
{
    static I2cAdapter adapter;
    return adapter;
}

} // namespace

int I2C_Init(int timeout, int retries)
{
    I2cAdapter &adapter = Adapter();
    // An adapter already open also keeps its earlier time-out and retry count; the new arguments
    // are ignored.
    if (adapter.IsOpen())
        return 0;
    if (adapter.Open(AdapterPath) != 0) {
        printf("Error: %s\n", strerror(errno));
        return -1;
    }
    // A setting that fails closes the adapter again; left open, it would pass for a configured one
    // at the next I2C_Init.
    if (adapter.SetTimeout(timeout) != 0) {
        puts("Failed to set i2c time out param.");
        adapter.Close();
        return -1;
    }
    if (adapter.SetRetries(retries) != 0) {
        puts("Failed to set i2c retry time param.");
        adapter.Close();
        return -1;
    }
    return 0;
}

int I2C_Deinit(void)
{
    Adapter().Close();
    return 0;
}

int I2C_WriteByte(unsigned char reg, unsigned char value, unsigned char addr)
{
    I2cAdapter &adapter = Adapter();
    if (!adapter.IsOpen()) {
        LogWrite(4, "ES7210 hasn't been call I2C_Init.\n");
        return -1;
    }
    // Register number and value travel in one message, in that order.
    unsigned char bytes[2] = {reg, value};
    I2cMessage msg = {addr, 0, sizeof(bytes), bytes};
    if (adapter.Transfer(&msg, 1) != 0) {
        printf("Failed to write byte to ES7210: %s.\n", strerror(errno));
        return -1;
    }
    return 0;
}

int I2C_ReadByte(unsigned char reg, unsigned char *value, unsigned char addr)
{
    I2cAdapter &adapter = Adapter();
    if (!adapter.IsOpen()) {
        LogWrite(4, "ES7210 hasn't been call I2C_Init.\n");
        return -1;
    }
    if (value == nullptr) {
        LogWrite(4, "val param is NULL.\n");
        return -1;
    }
    // The byte lands here first, so the caller's variable is unchanged when the transfer fails.
    unsigned char scratch = 0;
    // The first message names the register and the second reads one byte from it; both go into a
    // single transfer.
    I2cMessage msgs[2] = {
        {addr, 0, 1, &reg},
        {addr, I2cMessageRead, 1, &scratch},
    };
    if (adapter.Transfer(msgs, 2) != 0) {
        LogWrite(4, "Failed to read byte from ES7210: %s.\n", strerror(errno));
        return -1;
    }
    *value = scratch;
    return 0;
}
