// The pipeline of the encoder tests: the encoder feeds two software receivers;
// the first of them feeds a module that binds itself, whose input the first-data
// handling unbinds and binds again.
#pragma once

inline const char EncoderIni[] = R"(
[ROOT]
COUNT = 3
NAME_0 = REC_A
NAME_1 = REC_B
NAME_2 = DOWN

[VENC_CH0_DEV0]
MOD = VENC
CHN = 0
DEV = 0
IN_CNT = 0
OUT_CNT = 1
OUT_0 = VENC_OUT_0
[VENC_OUT_0]
PORT = 0
FPS = 30

[REC_A]
MOD = FILE
CHN = 0
DEV = 0
IN_CNT = 1
OUT_CNT = 1
IN_0 = REC_A_IN_0
OUT_0 = REC_A_OUT_0
[REC_A_IN_0]
PREV = VENC_CH0_DEV0:OUT_0
PORT = 0
FPS = 30
[REC_A_OUT_0]
PORT = 0
FPS = 30

[REC_B]
MOD = FILE
CHN = 1
DEV = 0
IN_CNT = 1
OUT_CNT = 0
IN_0 = REC_B_IN_0
[REC_B_IN_0]
PREV = VENC_CH0_DEV0:OUT_0
PORT = 0
FPS = 30

[DOWN]
MOD = RTP
CHN = 0
DEV = 0
IN_CNT = 1
OUT_CNT = 0
IN_0 = DOWN_IN_0
[DOWN_IN_0]
PREV = REC_A:OUT_0
PORT = 0
FPS = 30
)";
