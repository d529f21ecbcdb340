// Start and end of the media system, its clock and its binds.
#include <unistd.h>

#include <cstring>

#include "sim_fixture.h"

namespace {

using mitest::ErrNumber;
using mitest::Key;
using mitest::Port;

// Calls the SYS functions as an application would and checks their return codes, then looks
// through soc() at the binds and sinks behind them. The lifecycle test goes without the fixture
// because it needs the system down at first; the others run between the fixture's MiSysInit and
// MiSysExit. Errors are mostly compared by number through ErrNumber, which gives 0 for success.
// Binds and other state live in the one shared Soc, and MiSysExit is what clears them between
// tests.
TEST(SimSysLifecycle, OperationsNeedAnInitialisedSystem) {
    MiSysExit();  // whatever an earlier test left
    MI_U64 pts = 0;
    MI_SYS_Version_t version;
    MI_S32 fd = -1;
    const MI_SYS_ChnPort_t vpe = Port(MI_MODULE_ID_VPE, 0, 0, 0);
    const MI_SYS_ChnPort_t venc = Port(MI_MODULE_ID_VENC, 0, 0, 0);
    // A braced list is evaluated in order, so all these calls are made while the system is down,
    // including an exit with nothing to end.
    const MI_S32 results[] = {
        MiSysGetPts(&pts),
        MiSysGetVersion(&version),
        MiSysSetPtsBase(1),
        MiSysBindPorts(&vpe, &venc, 30, 30, MI_SYS_BIND_TYPE_FRAME_BASE, 0),
        MiSysSetOutputDepth(&vpe, 1, 1),
        MI_SYS_GetFd(&vpe, &fd),
        MiSysExit(),
    };
    for (MI_S32 rc : results) {
        EXPECT_EQ(ErrNumber(rc), MI_ERR_SYS_NOTREADY);
        // The code names SYS as the module even where the port passed in belongs to VPE.
        EXPECT_EQ(MI_ERR_MODULE(rc), static_cast<MI_U32>(MI_MODULE_ID_SYS));
    }
    EXPECT_EQ(MiSysInit(), MI_SUCCESS);
    EXPECT_EQ(MiSysInit(), MI_SUCCESS);  // a second start changes nothing
    EXPECT_EQ(MiSysGetPts(&pts), MI_SUCCESS);
    // Starts are not counted: one exit ends the system after two starts, and the next exit is
    // refused.
    EXPECT_EQ(MiSysExit(), MI_SUCCESS);
    EXPECT_EQ(ErrNumber(MiSysExit()), MI_ERR_SYS_NOTREADY);
}

class SimSys : public mitest::SimTest {};

TEST_F(SimSys, VersionIsTerminatedText) {
    MI_SYS_Version_t version;
    // Filling with 0xFF means that a terminator found later was written by the call and was not
    // there by chance.
    memset(&version, 0xFF, sizeof(version));
    ASSERT_EQ(MiSysGetVersion(&version), MI_SUCCESS);
    const char *text = reinterpret_cast<const char *>(version.u8Version);
    // This has to hold before strlen, which would otherwise read past the array.
    ASSERT_NE(memchr(text, '\0', sizeof(version.u8Version)), nullptr);
    EXPECT_GT(strlen(text), 0u);
    EXPECT_EQ(ErrNumber(MiSysGetVersion(nullptr)), MI_ERR_NULL_PTR);
}

TEST_F(SimSys, PtsCountsMicrosecondsFromTheLastBase) {
    // The base needs all 64 bits, so a clock cut to 32 bits would fall below it.
    const MI_U64 base = 0xF1237890F1237890ull;
    ASSERT_EQ(MiSysSetPtsBase(base), MI_SUCCESS);
    MI_U64 first = 0;
    ASSERT_EQ(MiSysGetPts(&first), MI_SUCCESS);
    EXPECT_GE(first, base);
    // The difference is unsigned, so a clock behind the base would wrap to a huge value and fail
    // here too. The limit is 100 ms.
    EXPECT_LT(first - base, 100000u);
    usleep(20000);
    MI_U64 second = 0;
    ASSERT_EQ(MiSysGetPts(&second), MI_SUCCESS);
    // usleep may sleep longer than asked but not shorter without a signal, so the lower bound is
    // tight and the upper one leaves room for a loaded machine.
    EXPECT_GE(second - first, 20000u);
    EXPECT_LT(second - first, 500000u);

    // Syncing may move the clock back; it then runs on from the new value.
    const MI_U64 sync = 0xE1237890E1237890ull;
    ASSERT_EQ(MiSysSyncPts(sync), MI_SUCCESS);
    MI_U64 third = 0;
    ASSERT_EQ(MiSysGetPts(&third), MI_SUCCESS);
    EXPECT_GE(third, sync);
    EXPECT_LT(third - sync, 100000u);
    EXPECT_EQ(ErrNumber(MiSysGetPts(nullptr)), MI_ERR_NULL_PTR);
}

// One bind attempt. The frame rates stay at 30 to 30, so only the ports, the type and its
// parameter decide the result.
struct BindCase {
    const char *what;
    MI_SYS_ChnPort_t src;
    MI_SYS_ChnPort_t dst;
    MI_U32 type;
    MI_U32 param;
    MI_U32 err;  // 0 for success
};

TEST_F(SimSys, BindChecksItsArguments) {
    const MI_SYS_ChnPort_t vif = Port(MI_MODULE_ID_VIF, 0, 0, 0);
    const MI_SYS_ChnPort_t vpe = Port(MI_MODULE_ID_VPE, 0, 0, 0);
    // A ring needs a height in param, while the other types take 0. A port number out of range is
    // reported with the channel's error number.
    const BindCase cases[] = {
        {"frame mode", vif, vpe, MI_SYS_BIND_TYPE_FRAME_BASE, 0, 0},
        {"type 0 is frame mode", vif, vpe, 0, 0, 0},
        {"realtime", vif, vpe, MI_SYS_BIND_TYPE_REALTIME, 0, 0},
        {"ring with height", vif, vpe, MI_SYS_BIND_TYPE_HW_RING, 1080, 0},
        {"ring without height", vif, vpe, MI_SYS_BIND_TYPE_HW_RING, 0, MI_ERR_ILLEGAL_PARAM},
        {"unknown type", vif, vpe, 3, 0, MI_ERR_ILLEGAL_PARAM},
        {"port onto itself", vpe, vpe, MI_SYS_BIND_TYPE_FRAME_BASE, 0, MI_ERR_ILLEGAL_PARAM},
        {"sensor has no data port", Port(MI_MODULE_ID_SNR, 0, 0, 0), vpe, 1, 0,
         MI_ERR_ILLEGAL_PARAM},
        {"device out of range", Port(MI_MODULE_ID_VIF, 16, 0, 0), vpe, 1, 0,
         MI_ERR_INVALID_DEVID},
        {"channel out of range", vif, Port(MI_MODULE_ID_VPE, 0, 64, 0), 1, 0,
         MI_ERR_INVALID_CHNID},
        {"port out of range", vif, Port(MI_MODULE_ID_VPE, 0, 0, 16), 1, 0, MI_ERR_INVALID_CHNID},
    };
    for (const BindCase &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ErrNumber(MiSysBindPorts(&c.src, &c.dst, 30, 30, c.type, c.param)), c.err);
        // All the good cases bind the same input, so each must release it or the next would get
        // MI_ERR_EXIST.
        if (c.err == 0) {
            EXPECT_EQ(MiSysUnbindPorts(&c.src, &c.dst), MI_SUCCESS);
        }
    }
    EXPECT_EQ(ErrNumber(MiSysBindPorts(nullptr, &vpe, 30, 30, 1, 0)), MI_ERR_NULL_PTR);
    EXPECT_EQ(ErrNumber(MiSysUnbindPorts(&vif, nullptr)), MI_ERR_NULL_PTR);
}

TEST_F(SimSys, BindIsRecordedUntilUnbound) {
    const MI_SYS_ChnPort_t vpe = Port(MI_MODULE_ID_VPE, 0, 0, 0);
    const MI_SYS_ChnPort_t vpe1 = Port(MI_MODULE_ID_VPE, 0, 0, 1);
    const MI_SYS_ChnPort_t venc = Port(MI_MODULE_ID_VENC, 0, 0, 0);
    ASSERT_EQ(MiSysBindPorts(&vpe, &venc, 60, 30, MI_SYS_BIND_TYPE_HW_RING, 540), MI_SUCCESS);

    misim::BindRecord record;
    // A bind is looked up by its destination, which is enough to identify it because an input has
    // one source.
    ASSERT_TRUE(soc().FindBind(Key(MI_MODULE_ID_VENC, 0, 0, 0), &record));
    EXPECT_EQ(record.src, Key(MI_MODULE_ID_VPE, 0, 0, 0));
    EXPECT_EQ(record.srcFps, 60u);
    EXPECT_EQ(record.dstFps, 30u);
    EXPECT_TRUE(record.IsRing());
    EXPECT_EQ(record.param, 540u);

    // An input has one source: neither the same nor another output may bind again.
    EXPECT_EQ(ErrNumber(MiSysBindPorts(&vpe, &venc, 60, 30, 1, 0)), MI_ERR_EXIST);
    EXPECT_EQ(ErrNumber(MiSysBindPorts(&vpe1, &venc, 60, 30, 1, 0)), MI_ERR_EXIST);
    // Unbinding must name both ends: venc is bound, but not to vpe1.
    EXPECT_EQ(ErrNumber(MiSysUnbindPorts(&vpe1, &venc)), MI_ERR_UNEXIST);
    // The refused calls must leave the first bind untouched. Had one of the binds replaced it,
    // param would now be 0.
    ASSERT_TRUE(soc().FindBind(Key(MI_MODULE_ID_VENC, 0, 0, 0), &record));
    EXPECT_EQ(record.param, 540u);

    EXPECT_EQ(MiSysUnbindPorts(&vpe, &venc), MI_SUCCESS);
    // A null record asks only whether the bind exists.
    EXPECT_FALSE(soc().FindBind(Key(MI_MODULE_ID_VENC, 0, 0, 0), nullptr));
    EXPECT_EQ(ErrNumber(MiSysUnbindPorts(&vpe, &venc)), MI_ERR_UNEXIST);
    // Once released, the input is free for another output.
    EXPECT_EQ(MiSysBindPorts(&vpe1, &venc, 60, 60, 1, 0), MI_SUCCESS);
}

TEST_F(SimSys, ExitRunsResetHooksAndForgetsEverything) {
    static int hookRuns = 0;
    static bool added = false;
    // The Soc outlives the test, so the hook is added once per process. If the test is repeated, a
    // second hook would raise the count by two per exit. The counter is static so that the hook
    // can still use it after the test returns.
    if (!added) {
        soc().AddResetHook([] { ++hookRuns; });
        added = true;
    }
    // Exits in other tests or in TearDown may have run the hook already, so only the difference
    // counts.
    const int before = hookRuns;
    const MI_SYS_ChnPort_t vpe = Port(MI_MODULE_ID_VPE, 0, 0, 0);
    const MI_SYS_ChnPort_t venc = Port(MI_MODULE_ID_VENC, 0, 0, 0);
    ASSERT_EQ(MiSysBindPorts(&vpe, &venc, 30, 30, 1, 0), MI_SUCCESS);
    ASSERT_EQ(soc().AttachSink(Key(MI_MODULE_ID_VENC, 0, 0, 0),
                               std::make_shared<mitest::RecordingSink>()),
              MI_SUCCESS);
    ASSERT_EQ(MiSysSetOutputDepth(&vpe, 1, 1), MI_SUCCESS);
    soc().Publish(Key(MI_MODULE_ID_VPE, 0, 0, 0), mitest::Numbered(1));
    MI_SYS_BufInfo_t info;
    MI_SYS_BufHandle handle = MI_SYS_BUF_HANDLE_INVALID;
    // The buffer is deliberately not returned, so that its handle is still out when the system
    // ends.
    ASSERT_EQ(MiSysTakeOutputBuffer(&vpe, &info, &handle), MI_SUCCESS);

    ASSERT_EQ(MiSysExit(), MI_SUCCESS);
    EXPECT_EQ(hookRuns, before + 1);
    // The system is started again because the calls below would otherwise be refused as not ready.
    ASSERT_EQ(MiSysInit(), MI_SUCCESS);
    EXPECT_TRUE(soc().Binds().empty());
    EXPECT_EQ(soc().FindSink(Key(MI_MODULE_ID_VENC, 0, 0, 0)), nullptr);
    // A handle from before the exit means nothing to the restarted system.
    EXPECT_EQ(ErrNumber(MiSysReturnOutputBuffer(handle)), MI_ERR_ILLEGAL_PARAM);
    // The depth went with the queue: new frames are not kept.
    soc().Publish(Key(MI_MODULE_ID_VPE, 0, 0, 0), mitest::Numbered(2));
    EXPECT_EQ(ErrNumber(MiSysTakeOutputBuffer(&vpe, &info, &handle)), MI_ERR_BUF_EMPTY);
}

}  // namespace
