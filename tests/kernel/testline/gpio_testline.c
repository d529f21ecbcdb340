// SPDX-License-Identifier: GPL-2.0
/*
 * Test-only GPIO chip: one input line, GPIO 66, like the box's reset button.
 *
 * The line plays a pattern of levels written to
 * /sys/module/gpio_testline/parameters/pattern as "LEVEL:MICROSECONDS,..."
 * (1 released, 0 pressed): each level holds for its time, the last one stays.
 * The steps are timed by an hrtimer at fixed times from the start, so that
 * contact bounces of a fraction of a millisecond come out as written.
 * Read-only parameters tell the player's state: "playing" (1 until the last
 * step's time is over), "started_ns" (CLOCK_MONOTONIC of the first step) and
 * "level". A change from 1 to 0 raises a falling-edge interrupt when one was
 * requested, delivered from an irq_work, i.e. in hard-interrupt context as a
 * real line would.
 */
#include <linux/gpio/driver.h>
#include <linux/hrtimer.h>
#include <linux/irq.h>
#include <linux/irq_work.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/moduleparam.h>
#include <linux/slab.h>
#include <linux/string.h>

#define TESTLINE_GPIO	66
/* Enough for a noisy hold of several seconds, within one sysfs write. */
#define TESTLINE_STEPS	512

struct testline_step {
	bool high;
	u32 us;
};

static bool level = true;
static struct testline_step steps[TESTLINE_STEPS];
static unsigned int nsteps;
static unsigned int next_step;
static ktime_t next_due;
static struct hrtimer player;
static bool playing;
static unsigned long long started_ns;
static unsigned int trigger;
static int virq;
static struct irq_work edge_work;

static int testline_get(struct gpio_chip *gc, unsigned int offset)
{
	return READ_ONCE(level);
}

static int testline_get_direction(struct gpio_chip *gc, unsigned int offset)
{
	return GPIO_LINE_DIRECTION_IN;
}

static int testline_direction_input(struct gpio_chip *gc, unsigned int offset)
{
	return 0;
}

static int testline_to_irq(struct gpio_chip *gc, unsigned int offset)
{
	return virq;
}

static struct gpio_chip testline_chip = {
	.label = "testline",
	.owner = THIS_MODULE,
	.base = TESTLINE_GPIO,
	.ngpio = 1,
	.get = testline_get,
	.get_direction = testline_get_direction,
	.direction_input = testline_direction_input,
	.to_irq = testline_to_irq,
};

static int testline_set_type(struct irq_data *d, unsigned int type)
{
	if (type != IRQ_TYPE_EDGE_FALLING)
		return -EINVAL;
	WRITE_ONCE(trigger, type);
	return 0;
}

/*
 * Edges are seen only while the interrupt is in use, so that none is left
 * pending for its next user. Masking needs nothing beyond the core's state.
 */
static void testline_irq_shutdown(struct irq_data *d)
{
	WRITE_ONCE(trigger, 0);
}

static struct irq_chip testline_irq_chip = {
	.name = "testline",
	.irq_set_type = testline_set_type,
	.irq_shutdown = testline_irq_shutdown,
};

static void testline_edge(struct irq_work *work)
{
	generic_handle_irq(virq);
}

static void testline_set_level(bool high)
{
	bool was_high = READ_ONCE(level);

	WRITE_ONCE(level, high);
	if (was_high && !high && READ_ONCE(trigger) == IRQ_TYPE_EDGE_FALLING)
		irq_work_queue(&edge_work);
}

/* Plays the step that is due and arms the timer for the next one. */
static enum hrtimer_restart testline_play(struct hrtimer *timer)
{
	if (next_step == nsteps) {
		WRITE_ONCE(playing, false);
		return HRTIMER_NORESTART;
	}
	testline_set_level(steps[next_step].high);
	next_due = ktime_add_us(next_due, steps[next_step].us);
	next_step++;
	hrtimer_set_expires(timer, next_due);
	return HRTIMER_RESTART;
}

/* "LEVEL:MICROSECONDS" steps separated by commas. */
static int testline_parse(char *text, struct testline_step *out, unsigned int *count)
{
	char *item, *us;
	unsigned int n = 0;
	unsigned int high;

	while ((item = strsep(&text, ",")) != NULL) {
		item = strim(item);
		if (!*item && !text)
			break;
		us = strchr(item, ':');
		if (!us || n == TESTLINE_STEPS)
			return -EINVAL;
		*us++ = '\0';
		if (kstrtouint(item, 10, &high) || high > 1 || kstrtou32(us, 10, &out[n].us))
			return -EINVAL;
		out[n++].high = high;
	}
	if (!n)
		return -EINVAL;
	*count = n;
	return 0;
}

static int pattern_set(const char *val, const struct kernel_param *kp)
{
	char *text;
	int ret;

	/* Parameter writes are serialised; the player is the only other user. */
	if (READ_ONCE(playing))
		return -EBUSY;
	text = kstrdup(val, GFP_KERNEL);
	if (!text)
		return -ENOMEM;
	ret = testline_parse(text, steps, &nsteps);
	kfree(text);
	if (ret)
		return ret;

	next_step = 0;
	WRITE_ONCE(playing, true);
	next_due = ktime_get();
	WRITE_ONCE(started_ns, ktime_to_ns(next_due));
	hrtimer_start(&player, next_due, HRTIMER_MODE_ABS);
	return 0;
}

static const struct kernel_param_ops pattern_ops = {
	.set = pattern_set,
};
module_param_cb(pattern, &pattern_ops, NULL, 0200);
MODULE_PARM_DESC(pattern, "levels to play: LEVEL:MICROSECONDS,... (1 released, 0 pressed)");
module_param(playing, bool, 0444);
MODULE_PARM_DESC(playing, "1 while a pattern plays");
module_param(started_ns, ullong, 0444);
MODULE_PARM_DESC(started_ns, "CLOCK_MONOTONIC in ns of the pattern's first step");
module_param(level, bool, 0444);
MODULE_PARM_DESC(level, "line level: 1 released, 0 pressed");

static int __init testline_init(void)
{
	int ret;

	virq = irq_alloc_desc(NUMA_NO_NODE);
	if (virq < 0)
		return virq;
	irq_set_chip_and_handler(virq, &testline_irq_chip, handle_simple_irq);
	irq_clear_status_flags(virq, IRQ_NOREQUEST | IRQ_NOPROBE);
	init_irq_work(&edge_work, testline_edge);
	hrtimer_init(&player, CLOCK_MONOTONIC, HRTIMER_MODE_ABS);
	player.function = testline_play;

	ret = gpiochip_add_data(&testline_chip, NULL);
	if (ret) {
		irq_free_desc(virq);
		return ret;
	}
	return 0;
}

static void __exit testline_exit(void)
{
	hrtimer_cancel(&player);
	gpiochip_remove(&testline_chip);
	irq_work_sync(&edge_work);
	irq_free_desc(virq);
}

module_init(testline_init);
module_exit(testline_exit);

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Test GPIO line 66 with falling-edge interrupts");
