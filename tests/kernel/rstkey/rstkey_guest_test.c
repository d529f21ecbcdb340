// Runs inside the test virtual machine as its command: loads rstkey.ko, plays
// button presses on the test GPIO line (gpio_testline.ko, loaded at boot) and
// checks the press codes seen through /dev/SW_RST and the kernel log.
// The presses are patterns of levels that the line plays from the kernel side
// with precise timing: clean and bouncing contacts, glitches, noisy holds.
// Prints "PASS <case>" or "FAIL <case>: <why>" per case on the console, and
// after a failure the kernel log of the case as "  | " lines.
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
#define LINE_PARAM "/sys/module/gpio_testline/parameters/"

static int passed;
static int failed;

static void klog_show(void);

static void report(const char *name, const char *why_failed)
{
    if (why_failed) {
        printf("FAIL %s: %s\n", name, why_failed);
        klog_show();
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
        // A slow timer interrupt is the (emulated) machine's, not the module's.
        if (level <= 4 && !klog.warning[0] && strncmp(msg + 1, "------------[ cut here", 22) != 0 &&
            strncmp(msg + 1, "hrtimer: interrupt took", 23) != 0)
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

static int klog_count(const char *text)
{
    int n = 0;

    klog_collect();
    for (const char *at = klog.text; (at = strstr(at, text)) != NULL; at += strlen(text))
        n++;
    return n;
}

// The records since the last mark, as told after a failed case.
static void klog_show(void)
{
    const char *line = klog.text;

    klog_collect();
    while (*line) {
        int len = (int)strcspn(line, "\n");
        printf("  | %.*s\n", len, line);
        line += len + (line[len] == '\n');
    }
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

static void write_param(const char *name, const char *text)
{
    char path[128];

    snprintf(path, sizeof(path), LINE_PARAM "%s", name);
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0 || write(fd, text, strlen(text)) != (ssize_t)strlen(text)) {
        perror(path);
        exit(2);
    }
    close(fd);
}

static long long read_param(const char *name)
{
    char path[128], text[32] = "";

    snprintf(path, sizeof(path), LINE_PARAM "%s", name);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    ssize_t n = fd < 0 ? -1 : read(fd, text, sizeof(text) - 1);
    if (n <= 0) {
        perror(path);
        exit(2);
    }
    close(fd);
    // Booleans read as Y or N.
    return text[0] == 'Y' ? 1 : text[0] == 'N' ? 0 : atoll(text);
}

// ---- patterns of levels that the line plays ----

struct pattern {
    char text[4096];
    size_t len;
    double ms;  // played so far
};

static void step(struct pattern *p, int high, double ms)
{
    int n = snprintf(p->text + p->len, sizeof(p->text) - p->len, "%s%d:%ld", p->len ? "," : "", high,
                     (long)(ms * 1000 + 0.5));
    if (n < 0 || (size_t)n >= sizeof(p->text) - p->len) {
        fprintf(stderr, "pattern too long\n");
        exit(2);
    }
    p->len += n;
    p->ms += ms;
}

// Contacts chattering for span_ms before they settle at a level: six pulses
// of an eighth or a quarter of the span, starting at that level and ending
// away from it, so that the settled level begins with one more edge.
static void chatter(struct pattern *p, int settle_high, double span_ms)
{
    static const double share[] = {0.125, 0.125, 0.25, 0.125, 0.25, 0.125};

    if (span_ms <= 0)
        return;
    for (int i = 0; i < 6; i++)
        step(p, i % 2 ? !settle_high : settle_high, span_ms * share[i]);
}

// A low level for ms; with noise_ms, the contact opens for open_ms every
// noise_ms.
static void hold(struct pattern *p, double ms, int noise_ms, int open_ms)
{
    if (!noise_ms) {
        step(p, 0, ms);
        return;
    }
    double left = ms;
    for (; left > noise_ms; left -= noise_ms) {
        step(p, 0, noise_ms - open_ms);
        step(p, 1, open_ms);
    }
    step(p, 0, left);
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

// What a fast poller of /dev/SW_RST saw while a pattern played: each change
// of the press code and when it came, in seconds from the pattern's start.
struct watch {
    int changes;
    int code[8];
    double at[8];
    double max_gap;  // the longest the poller was kept from looking
    int final;
};

// Plays a pattern from a cleared code and watches the code until the pattern
// is over; NULL when all went as far as that.
static const char *play(int fd, const struct pattern *p, struct watch *w)
{
    memset(w, 0, sizeof(*w));
    if (set_code(fd, 0) != 0)
        return "SW_RST_SET failed";
    double t0 = now_s();
    write_param("pattern", p->text);
    // The player started inside the write; its own stamp is the exact one.
    double start = read_param("started_ns") / 1e9;
    double last = t0, t;
    int code = 0;
    while ((t = now_s()) - t0 < p->ms / 1000 + 10) {
        if (t - last > w->max_gap)
            w->max_gap = t - last;
        last = t;
        int now = get_code(fd);
        if (now != code && w->changes < 8) {
            w->code[w->changes] = now;
            w->at[w->changes++] = t - start;
        }
        code = now;
        if (!read_param("playing")) {
            w->final = get_code(fd);
            return NULL;
        }
        sleep_ms(2);
    }
    return check(0, "the line still plays %.1f s after its %.1f s pattern", t - t0 - p->ms / 1000, p->ms / 1000);
}

// The release comes a poll and a debounce interval after the line settles
// high: the tail of a pattern leaves time for both.
#define TAIL_MS 300
// A long press is reported while held, 4.9 s after its settled start, within
// one poll.
#define LONG_PRESS_S 4.9
#define POLL_S 0.1

struct press_case {
    const char *name;
    double hold_s;        // settled low, from the last bounce at the start to the release
    double chatter_ms;    // contacts bouncing when they close and when they open
    int noise_ms;         // the contact opens this often during the hold
    int open_ms;          // for this long each time
    int glitch_after_ms;  // a 1 ms low glitch this long after the release
    int code;             // 1 or 5; -1 at the threshold, where either is right
};

// The noisy holds that open for 5 ms every 43 ms are sure to be caught open
// by some polls: 43 ms is prime to the poll period, so the polls come at every
// point of the noise's cycle.
static const struct press_case press_cases[] = {
    {"short_clean_4.8s", 4.8, 0, 0, 0, 0, 1},
    {"threshold_clean_4.9s", 4.9, 0, 0, 0, 0, -1},
    {"long_clean_5.0s", 5.0, 0, 0, 0, 0, 5},
    {"long_clean_5.2s", 5.2, 0, 0, 0, 0, 5},
    // The quickest tap of a hand is a press too.
    {"short_bouncing_3ms_0.08s", 0.08, 3, 0, 0, 0, 1},
    {"short_bouncing_8ms_2.0s", 2.0, 8, 0, 0, 0, 1},
    {"short_bouncing_6ms_4.8s", 4.8, 6, 0, 0, 0, 1},
    {"threshold_bouncing_1ms_4.9s", 4.9, 1, 0, 0, 0, -1},
    {"long_bouncing_3ms_5.0s", 5.0, 3, 0, 0, 0, 5},
    {"long_bouncing_8ms_5.2s", 5.2, 8, 0, 0, 0, 5},
    // Bounces of up to 6 ms each, longer in all than the debounce interval.
    {"long_bouncing_24ms_5.0s", 5.0, 24, 0, 0, 0, 5},
    {"glitch_after_long_release", 5.2, 0, 0, 0, 100, 5},
    {"short_noisy_hold_3.0s", 3.0, 0, 50, 1, 0, 1},
    {"long_noisy_hold_5.5s", 5.5, 2, 50, 1, 0, 5},
    {"short_noisy_hold_opens_5ms_3.0s", 3.0, 0, 43, 5, 0, 1},
    {"long_noisy_hold_opens_5ms_5.5s", 5.5, 3, 43, 5, 0, 5},
};

static const char *check_press(const struct press_case *c, const struct watch *w, double pressed, double released)
{
    const char *why;
    int code = w->changes ? w->code[0] : 0;

    why = check(w->changes == 1, "the code changed %d times (%d then %d), want once", w->changes, code,
                w->changes > 1 ? w->code[1] : 0);
    if (!why)
        why = check(c->code < 0 ? code == 1 || code == 5 : code == c->code, "code %d, want %s", code,
                    c->code < 0 ? "1 or 5" : c->code == 1 ? "1" : "5");
    if (!why && code == 1)
        why = check(w->at[0] >= released, "code 1 at %.3f s while still held (released at %.3f s)", w->at[0],
                    released);
    if (!why && code == 5) {
        double after = w->at[0] - pressed;
        why = check(after >= LONG_PRESS_S - POLL_S && after <= LONG_PRESS_S + POLL_S + w->max_gap,
                    "code 5 %.3f s after the press, want %.1f s within a poll (poller kept away %.3f s)", after,
                    LONG_PRESS_S, w->max_gap);
    }
    if (!why)
        why = check(w->final == code, "code %d at the end, want %d: the release changed it", w->final, code);
    if (!why)
        why = check(klog_count("btn_timer_func,") == 1, "%d press logs, want 1", klog_count("btn_timer_func,"));
    if (!why)
        why = check(klog_has(code == 1 ? "btn_timer_func,gpio 66 value=1, irs < 5s\n"
                                       : "btn_timer_func,gpio 66 value=0, irq > 5s\n"),
                    "no log of code %d", code);
    return why;
}

static void press_case(int fd, const struct press_case *c)
{
    struct pattern p = {0};
    struct watch w;

    step(&p, 1, 50);
    chatter(&p, 0, c->chatter_ms);
    double pressed = p.ms / 1000;
    hold(&p, c->hold_s * 1000, c->noise_ms, c->open_ms);
    double released = p.ms / 1000;
    chatter(&p, 1, c->chatter_ms);
    if (c->glitch_after_ms) {
        step(&p, 1, c->glitch_after_ms);
        step(&p, 0, 1);
    }
    step(&p, 1, TAIL_MS);

    klog_mark();
    const char *why = play(fd, &p, &w);
    if (!why)
        why = check_press(c, &w, pressed, released);
    // What was measured, for the reader of a passing run.
    char name[128];
    snprintf(name, sizeof(name), "%s (code %d after %.3f s of %.3f s)", c->name, w.changes ? w.code[0] : 0,
             w.changes ? w.at[0] - pressed : 0, released - pressed);
    report(name, why);
}

// Levels that hold for less than the 20 ms debounce interval, with no press:
// never a code. Bounces of 1 to 10 ms (a worn contact's are the longest), a
// low of 18 ms, just under the interval (a driver that settles sooner takes
// it for a press whatever the kernel's tick), and a worn contact's chatter.
static void glitches(struct pattern *p)
{
    for (int ms = 1; ms <= 10; ms++) {
        step(p, 0, ms);
        step(p, 1, 40);
    }
    step(p, 0, 18);
    step(p, 1, 40);
    chatter(p, 1, 10);
    step(p, 1, TAIL_MS);
}

static const char *check_no_code(const struct watch *w)
{
    const char *why = check(w->changes == 0 && w->final == 0, "code %d, want none", w->changes ? w->code[0] : 0);
    if (!why)
        why = check(!klog_has("btn_timer_func"), "a press was logged");
    return why;
}

// A bouncing press of 300 ms.
static void short_tap(struct pattern *p, int chatter_ms)
{
    chatter(p, 0, chatter_ms);
    step(p, 0, 300);
    chatter(p, 1, chatter_ms);
    step(p, 1, TAIL_MS);
}

// Right after loading, with or without glitches before it (which are no
// press): the first bouncing press is ignored, the next one counts.
static const char *first_press_after_load(int fd, int glitches_first)
{
    struct pattern p = {0};
    struct watch w;
    const char *why;

    if (glitches_first)
        glitches(&p);
    short_tap(&p, 6);
    why = play(fd, &p, &w);
    if (!why)
        why = check_no_code(&w);
    if (!why) {
        memset(&p, 0, sizeof(p));
        short_tap(&p, 6);
        why = play(fd, &p, &w);
    }
    if (!why)
        why = check(w.changes == 1 && w.final == 1, "second press gave %d, want 1", w.final);
    return why;
}

// Waits until the line has played its pattern.
static int wait_played(void)
{
    for (int i = 0; i < 1000; i++) {
        if (!read_param("playing"))
            return 1;
        sleep_ms(10);
    }
    return 0;
}

// Unloading in the middle of a timed press stops its timer; the module loaded
// again ignores its first press, the very first edges it sees bouncing, and
// counts the next.
static void reload(const char *path)
{
    struct pattern p = {0};
    const char *why;
    int fd;

    step(&p, 0, 2000);
    step(&p, 1, 50);
    klog_mark();
    write_param("pattern", p.text);
    sleep_ms(500);
    why = check(unload_module() == 0, "unload: %s", strerror(errno));
    if (!why)
        why = check(wait_device(0), DEVICE " still there after unload");
    if (!why)
        why = check(wait_played(), "the line never finished its press");
    if (!why)
        why = check(load_module(path) == 0, "second load: %s", strerror(errno));
    if (!why)
        why = check(wait_device(1), "no " DEVICE " after the second load");
    fd = open(DEVICE, O_RDWR | O_CLOEXEC);
    if (!why)
        why = check(fd >= 0 && get_code(fd) == 0, "code %d after reload, want 0", get_code(fd));
    if (!why)
        why = first_press_after_load(fd, 0);
    if (fd >= 0)
        close(fd);
    // Unloaded whatever failed, so that the next case finds the line free.
    int unloaded = unload_module() == 0;
    if (!why)
        why = check(unloaded, "final unload: %s", strerror(errno));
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
    report("first_press_ignored", first_press_after_load(fd, 1));

    int first = get_code(fd);
    int second = get_code(fd);
    report("get_keeps_code", check(first == 1 && second == 1, "codes %d then %d, want 1 twice", first, second));

    why = check(set_code(fd, 0) == 0, "SW_RST_SET failed: %s", strerror(errno));
    if (!why)
        why = check(get_code(fd) == 0, "code %d after setting 0", get_code(fd));
    report("set_clears_code", why);

    {
        struct pattern p = {0};
        struct watch w;

        klog_mark();
        glitches(&p);
        why = play(fd, &p, &w);
        report("glitches_make_no_code", why ? why : check_no_code(&w));
    }

    for (size_t i = 0; i < sizeof(press_cases) / sizeof(press_cases[0]); i++)
        press_case(fd, &press_cases[i]);

    klog_mark();
    set_code(fd, 5);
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
