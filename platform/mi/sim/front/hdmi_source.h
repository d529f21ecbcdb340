// The virtual HDMI source in front of the simulated bridge: what is plugged in,
// as the control file in the box root says.
//
// Control file: <box root>/sim/hdmi_source (BOX_ROOT names the box root; without
// it the path is relative to the working directory, which box programs set to
// the box root). Plain text, one "key=value" a line, no blanks around '=';
// empty lines and lines starting with '#' are ignored. Keys left out keep the
// defaults below. An unknown key, a value out of range or holding a control
// character, a repeated key or a line without '=' makes the whole file
// malformed; a missing or malformed file means "no source connected". Writers
// replace the file whole (write a new file, then rename it over the old one)
// so that readers never see half of it. The control tool is tools/hdmi_source.
//
//   key                    values                    default   meaning
//   connected              0 | 1                     0         a source is plugged in
//   width                  0..4096, even             1920      picture width
//   height                 0..4096, even             1080      picture height
//   fps                    1..240                    30        frames per second
//   hdcp                   0..255                    0         HDCP state code the bridge reports
//                                                              (0: not encrypted)
//   signal_format          0..4294967295             0         bridge signal format code
//   audio_rate             8000..192000              48000     audio samples per second
//   audio_bits             16 | 24                   16        audio bits per sample
//   audio_channels         1..8                      2         audio channels
//   content                pattern | yuv             pattern   the test picture, or a raw file
//   yuv_file               a path                    (empty)   raw pictures of width x height,
//                                                              played in a loop; a relative
//                                                              path is taken from the box root
//   yuv_format             i420 | nv12 | yuyv        i420      layout of the file's pictures
//   fault_capture_stopped  0 | 1                     0         the video input gets no frames
//   fault_encoder_stalled  0 | 1                     0         encoders produce nothing
//   fault_encoder_fps      0..240                    0         0: encoders keep their rate;
//                                                              else they put out this rate
//   fault_sensor_fps100    0 | 1                     0         the sensor table shows fps 100
//
// A width or height of 0 with connected=1 is a source whose bridge reports a
// lock but no picture size; capture then delivers nothing. content=yuv needs a
// yuv_file. The lock state the bridge reports is 2 (locked) while connected,
// else 0.
//
// Example:
//   connected=1
//   width=1280
//   height=720
//   fps=60
//   hdcp=1
#pragma once

#include <string>

#include "mi_types.h"

namespace misim {

enum class HdmiContent { kPattern, kYuvFile };
enum class YuvFileFormat { kI420, kNv12, kYuyv };

struct HdmiSourceState {
    bool connected = false;
    MI_U16 width = 1920;
    MI_U16 height = 1080;
    MI_U32 fps = 30;
    MI_U8 hdcp = 0;
    MI_U32 signalFormat = 0;
    MI_U32 audioRate = 48000;
    MI_U8 audioBits = 16;
    MI_U8 audioChannels = 2;
    HdmiContent content = HdmiContent::kPattern;
    std::string yuvFile;  // as written in the file
    YuvFileFormat yuvFormat = YuvFileFormat::kI420;
    bool faultCaptureStopped = false;
    bool faultEncoderStalled = false;
    MI_U32 faultEncoderFps = 0;
    bool faultSensorFps100 = false;

    bool operator==(const HdmiSourceState &other) const;
    bool operator!=(const HdmiSourceState &other) const { return !(*this == other); }
};

// Where the control file is on this machine.
std::string HdmiSourceControlPath();

// relative taken from the box root: BOX_ROOT, or the working directory (which box
// programs set to the box root) when it is not set.
std::string FromBoxRoot(const std::string &relative);

// Parses a control file's text. False when it is malformed; *state is then left
// as it was.
bool HdmiSourceParse(const std::string &text, HdmiSourceState *state);

// The text of a control file that parses back to state (every key written).
std::string HdmiSourceFormat(const HdmiSourceState &state);

// Reads the file at path: the state it gives, or the default (not connected)
// state when it is missing or malformed.
HdmiSourceState HdmiSourceLoad(const std::string &path);

// The current state of the control file at HdmiSourceControlPath(). The file is
// looked at on every call (one stat) and read again only when it changed, so
// stages may call this once a frame. Thread-safe.
HdmiSourceState HdmiSourceNow();

// The yuv_file path of state as this machine sees it (relative paths from the
// box root).
std::string HdmiSourceYuvPath(const HdmiSourceState &state);

}  // namespace misim
