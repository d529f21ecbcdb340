// Runs inside the test virtual machine as its command: loads rstkey.ko, makes
// button presses on the test GPIO line (gpio_testline.ko, loaded at boot) and
// checks the press codes seen through /dev/SW_RST and the kernel log.
// Prints "PASS <case>" or "FAIL <case>: <why>" per case on the console.
//
//   rstkey_guest_test /path/to/rstkey.ko
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#define SW_RST_GET 0x100001
#define SW_RST_SET 0x100002
#define DEVICE "/dev/SW_RST"
#define LEVEL "/sys/module/gpio_testline/parameters/level"

static int passed;
static int failed;

static void report(const char *name, const char *why_failed)
{
    if (why_failed) {
        printf("FAIL %s: %s\n", name, why_failed);
        failed++;
    } else {
        printf("PASS %s\n", name);
        passed++;
    }
    fflush(stdout);
}

// Formats the reason of a failed check; NULL when the check holds.
static const char *check(int ok, const char *fmt, ...)
{
    static char why[256];
    va_list ap;

    if (ok)
        return NULL;
    va_start(ap, fmt);
    vsnprintf(why, sizeof(why), fmt, ap);
    va_end(ap);
    return why;
}

static double now_s(void)
{
    struct timespec ts;

    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

static void sleep_ms(int ms)
{
    struct timespec ts = {ms / 1000, (long)(ms % 1000) * 1000000L};

    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// ---- kernel log: the records written since the last klog_mark() ----

static struct {
    int fd;
    char text[65536];
    size_t len;
    char warning[256];  // first record at warning level or above (oops and WARN traces are)
} klog;

static void klog_collect(void)
{
    char rec[8192];
    ssize_t n;

    // Each read returns one record: "prio,seq,usec,flags;message\n".
    while ((n = read(klog.fd, rec, sizeof(rec) - 1)) > 0 || (n < 0 && errno == EPIPE)) {
        if (n < 0)
            continue;  // records were overwritten before being read
        rec[n] = '\0';
        char *msg = strchr(rec, ';');
        if (!msg)
            continue;
        int level = atoi(rec) & 7;
        if (level <= 4 && !klog.warning[0] && strncmp(msg + 1, "------------[ cut here", 22) != 0)
            snprintf(klog.warning, sizeof(klog.warning), "%.*s", (int)strcspn(msg + 1, "\n"), msg + 1);
        size_t len = strlen(msg + 1);
        if (klog.len + len < sizeof(klog.text)) {
            memcpy(klog.text + klog.len, msg + 1, len + 1);
            klog.len += len;
        }
    }
}

static void klog_mark(void)
{
    klog_collect();
    klog.len = 0;
    klog.text[0] = '\0';
    klog.warning[0] = '\0';
}

static int klog_has(const char *text)
{
    klog_collect();
    return strstr(klog.text, text) != NULL;
}

// True when nothing at warning level or above was logged.
static int klog_clean(void)
{
    klog_collect();
    return !klog.warning[0];
}

// ---- the module, the device and the line ----

static int load_module(const char *path)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    int rc = (int)syscall(SYS_finit_module, fd, "", 0);
    close(fd);
    return rc;
}

static int unload_module(void)
{
    return (int)syscall(SYS_delete_module, "rstkey", O_NONBLOCK);
}

static int device_exists(void)
{
    struct stat st;

    return stat(DEVICE, &st) == 0 && S_ISCHR(st.st_mode);
}

// devtmpfs creates the node soon after the module registers it.
static int wait_device(int present)
{
    for (int i = 0; i < 100; i++) {
        if (device_exists() == present)
            return 1;
        sleep_ms(10);
    }
    return 0;
}

static void set_line(int high)
{
    int fd = open(LEVEL, O_WRONLY | O_CLOEXEC);
    if (fd < 0 || write(fd, high ? "1" : "0", 1) != 1) {
        perror(LEVEL);
        exit(2);
    }
    close(fd);
}

static void press(int ms)
{
    set_line(0);
    sleep_ms(ms);
    set_line(1);
}

// The press code, or -100 when SW_RST_GET fails.
static int get_code(int fd)
{
    int code = -1;

    return ioctl(fd, SW_RST_GET, &code) == 0 ? code : -100;
}

static int set_code(int fd, int code)
{
    return ioctl(fd, SW_RST_SET, &code);
}

// ---- the cases ----

// The timer polls every 100 ms after a first look one tick after the edge;
// the 50th poll that finds the line low reports the long press.
#define LONG_PRESS_S 4.9

static void long_press(int fd)
{
    const char *why = NULL;
    double t0 = now_s();
    double seen = 0;
    int code;

    klog_mark();
    set_line(0);
    while (now_s() - t0 < 6.0) {
        code = get_code(fd);
        if (code == 5 && !seen)
            seen = now_s() - t0;
        if (code != 5 && code != 0 && !why)
            why = check(0, "code %d during the press", code);
        sleep_ms(20);
    }
    set_line(1);
    sleep_ms(500);
    code = get_code(fd);
    if (!why)
        why = check(seen > LONG_PRESS_S - 0.1 && seen < LONG_PRESS_S + 0.9,
                    "code 5 after %.2f s, want about %.1f s while held", seen, LONG_PRESS_S);
    if (!why)
        why = check(code == 5, "code %d after the release, want 5", code);
    if (!why)
        why = check(klog_has("btn_timer_func,gpio 66 value=0, irq > 5s\n"), "no long-press log");
    if (!why)
        why = check(!klog_has("irs < 5s"), "the release was reported as a short press");
    report("long_press", why);
}

static void reload(const char *path)
{
    const char *why;
    int fd;

    klog_mark();
    why = check(unload_module() == 0, "unload: %s", strerror(errno));
    if (!why)
        why = check(wait_device(0), DEVICE " still there after unload");
    if (!why)
        why = check(load_module(path) == 0, "second load: %s", strerror(errno));
    if (!why)
        why = check(wait_device(1), "no " DEVICE " after the second load");
    fd = open(DEVICE, O_RDWR | O_CLOEXEC);
    if (!why)
        why = check(fd >= 0 && get_code(fd) == 0, "code %d after reload, want 0", get_code(fd));
    if (!why) {
        press(300);
        sleep_ms(300);
        why = check(get_code(fd) == 0, "first press after reload gave %d", get_code(fd));
    }
    if (!why) {
        press(500);
        sleep_ms(300);
        why = check(get_code(fd) == 1, "short press after reload gave %d", get_code(fd));
    }
    if (fd >= 0)
        close(fd);
    if (!why)
        why = check(unload_module() == 0, "final unload: %s", strerror(errno));
    if (!why)
        why = check(klog_clean(), "kernel log: %s", klog.warning);
    report("unload_and_reload", why);
}

int main(int argc, char **argv)
{
    const char *why;
    int fd;

    if (argc != 2) {
        fprintf(stderr, "usage: %s rstkey.ko\n", argv[0]);
        return 2;
    }
    klog.fd = open("/dev/kmsg", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (klog.fd < 0 || lseek(klog.fd, 0, SEEK_END) < 0) {
        perror("/dev/kmsg");
        return 2;
    }
    set_line(1);

    klog_mark();
    why = check(load_module(argv[1]) == 0, "load: %s", strerror(errno));
    if (!why)
        why = check(wait_device(1), "no " DEVICE);
    if (!why)
        why = check(klog_has("alloc major="), "no major number in the log");
    if (!why)
        why = check(klog_clean(), "kernel log: %s", klog.warning);
    report("load", why);
    if (why)
        return 1;

    klog_mark();
    fd = open(DEVICE, O_RDWR | O_CLOEXEC);
    why = check(fd >= 0 && klog_has("sw_rts_open\n"), "open not logged");
    if (!why) {
        close(fd);
        why = check(klog_has("sw_rts_close\n"), "close not logged");
    }
    report("open_close_logged", why);

    fd = open(DEVICE, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        perror(DEVICE);
        return 1;
    }

    klog_mark();
    press(300);
    sleep_ms(300);
    why = check(get_code(fd) == 0, "code %d, want 0", get_code(fd));
    if (!why)
        why = check(!klog_has("btn_timer_func"), "the press was timed");
    report("first_press_ignored", why);

    klog_mark();
    press(2000);
    sleep_ms(300);
    why = check(get_code(fd) == 1, "code %d, want 1", get_code(fd));
    if (!why)
        why = check(klog_has("btn_timer_func,gpio 66 value=1, irs < 5s\n"), "no short-press log");
    report("short_press", why);

    int first = get_code(fd);
    int second = get_code(fd);
    report("get_keeps_code", check(first == 1 && second == 1, "codes %d then %d, want 1 twice", first, second));

    why = check(set_code(fd, 0) == 0, "SW_RST_SET failed: %s", strerror(errno));
    if (!why)
        why = check(get_code(fd) == 0, "code %d after setting 0", get_code(fd));
    report("set_clears_code", why);

    long_press(fd);

    klog_mark();
    int arg = 7;
    errno = 0;
    int rc = ioctl(fd, 0x100003, &arg);
    why = check(rc == -1, "unknown command returned %d", rc);
    if (!why)
        why = check(klog_has("sw_rts_ioctl,cmd is failed!\n"), "unknown command not logged");
    if (!why)
        why = check(get_code(fd) == 5, "code changed to %d", get_code(fd));
    report("unknown_command", why);

    // Addresses outside the caller's memory are refused and change nothing.
    rc = ioctl(fd, SW_RST_GET, (int *)8);
    why = check(rc == -1 && errno == EFAULT, "SW_RST_GET to a bad address returned %d", rc);
    if (!why) {
        rc = ioctl(fd, SW_RST_SET, (int *)8);
        why = check(rc == -1 && errno == EFAULT, "SW_RST_SET from a bad address returned %d", rc);
    }
    if (!why)
        why = check(get_code(fd) == 5, "code changed to %d", get_code(fd));
    report("bad_user_address", why);
    close(fd);

    reload(argv[1]);

    // Without its GPIO line the module stays loaded, without a device, and
    // unloads cleanly.
    klog_mark();
    why = check(syscall(SYS_delete_module, "gpio_testline", O_NONBLOCK) == 0, "unload gpio_testline: %s",
                strerror(errno));
    if (!why)
        why = check(load_module(argv[1]) == 0, "load: %s", strerror(errno));
    if (!why)
        why = check(klog_has("request gpio[66] failed...\n"), "failed request not logged");
    if (!why)
        why = check(!device_exists(), DEVICE " exists without its line");
    if (!why) {
        klog_mark();
        why = check(unload_module() == 0, "unload: %s", strerror(errno));
    }
    if (!why)
        why = check(klog_clean(), "kernel log: %s", klog.warning);
    report("no_gpio_line", why);

    printf("SUMMARY passed=%d failed=%d\n", passed, failed);
    return failed ? 1 : 0;
}
