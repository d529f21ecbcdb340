// The ES8156 audio DAC behind the HDMI bridge's I2S output, on "/dev/i2c-1" at 7-bit
// address 0x08. The signal monitor starts it when the HDMI signal locks, matches its
// serial word length and format bit to the HDMI audio, and shuts it down when the
// signal goes; it may be started and shut down any number of times.
#pragma once

// Opens the adapter (100 ms time-out, 5 retries; an open one is reused), prints the
// chip's identification and programs the start-up sequence. 0, or the failing
// access's result.
int ES8156_Init(void);
// Programs the shut-down sequence and closes the adapter; a failing write ends it
// with its result and leaves the adapter open.
int ES8156_Deinit(void);
// The serial port's word length: 16, 18, 20, 24 or 32 bits; any other value is 16.
int ES8156_SetBitWidth(int bits);
// Clears (0) or sets (1) bit 0 of the serial-port register; other values change
// nothing. Always 0.
int ES8156_SetFormatBit(int value);
