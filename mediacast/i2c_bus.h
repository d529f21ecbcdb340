// The I2C adapter the audio DAC sits on, "/dev/i2c-1": one process-wide adapter,
// opened by I2C_Init and closed by I2C_Deinit, with one-register reads and writes.
// Unlocked; only the signal monitor thread uses it.
#pragma once

// Opens the adapter with a bus time-out (units of 10 ms) and a retry count; an
// adapter already open is kept as it is. 0, or -1 after saying why.
int I2C_Init(int timeout, int retries);
// Closes the adapter when open; 0.
int I2C_Deinit(void);
// One register of the chip at a 7-bit address; 0, or -1 after saying why.
int I2C_WriteByte(unsigned char reg, unsigned char value, unsigned char addr);
int I2C_ReadByte(unsigned char reg, unsigned char *value, unsigned char addr);
