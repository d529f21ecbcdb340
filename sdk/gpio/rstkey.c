// SPDX-License-Identifier: GPL-2.0
/*
 * Reset button of the transmitter box.
 *
 * The button pulls GPIO 66 low while it is held. Its contacts chatter when
 * they close and open, so the line is debounced: a level counts only once it
 * has held for BTN_DEBOUNCE_MS. Each press is timed from that debounced start
 * and its result, a press code, is published through /dev/SW_RST: user space
 * reads it with SW_RST_GET and clears it with SW_RST_SET.
 *
 * The interrupt comes on falling edges only. A low level is therefore settled
 * when the line is still low a debounce interval after the last edge: to go
 * high and back it would have made another edge. A release is found by the
 * polls while pressed and is settled the same way, when no edge follows the
 * high level for a debounce interval.
 */
#include <linux/cdev.h>
#include <linux/device.h>
#include <linux/fs.h>
#include <linux/gpio.h>
#include <linux/interrupt.h>
#include <linux/jiffies.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/spinlock.h>
#include <linux/timer.h>
#include <linux/uaccess.h>
#include <linux/version.h>

#define SW_RST_GET	0x100001
#define SW_RST_SET	0x100002

#define PRESS_NONE	0
#define PRESS_SHORT	1
#define PRESS_LONG	5

/*
 * Contacts of tactile switches chatter for a few milliseconds (up to 6 ms on
 * this button, around 10 ms on worn ones). Twice the worst of that lets every
 * bounce die out, and is still well below the quickest tap a hand can make.
 */
#define BTN_DEBOUNCE_MS		20
/* The line is looked at every 100 ms while the button is held. */
#define BTN_POLL_MS		100
/* The poll that still finds the button held 4.9 s after the press began. */
#define BTN_LONG_POLLS		49

static int pin = 66;
static int gpio_set_success;
static int irq_count;
static int flg;
static int gpio_irq_num;
static struct timer_list btn_timer;
static dev_t dev;
static struct cdev gpio_test_cdev;
static struct class *cls;

/* Where the button is; the interrupt and the timer move it on, under btn_lock. */
enum btn_state {
	BTN_IDLE,	/* released */
	BTN_SETTLING,	/* an edge was seen; pressed once the line stays low */
	BTN_TIMING,	/* pressed and being timed; no code yet */
	BTN_HELD,	/* pressed, its code settled: the release changes nothing */
};

static DEFINE_SPINLOCK(btn_lock);
static enum btn_state btn_state;
/* A poll found the line high: released once it stays high. */
static bool btn_releasing;
/* jiffies at the edge that began the settled press. */
static unsigned long btn_start;

/*
 * How far loading got. A failed step leaves the module loaded, so unloading
 * must undo exactly the steps that were done, in reverse order.
 */
enum sw_rst_stage {
	STAGE_NONE,
	STAGE_GPIO,
	STAGE_REGION,
	STAGE_CDEV,
	STAGE_CLASS,
	STAGE_DEVICE,
	STAGE_TIMER,
	STAGE_IRQ,
};

static enum sw_rst_stage stage;

static int sw_rts_open(struct inode *inode, struct file *file)
{
	pr_info("%s\n", __func__);
	return 0;
}

static int sw_rts_close(struct inode *inode, struct file *file)
{
	pr_info("%s\n", __func__);
	return 0;
}

static long sw_rts_ioctl(struct file *file, unsigned int cmd, unsigned long arg)
{
	int __user *uptr = (int __user *)arg;
	int code;

	switch (cmd) {
	case SW_RST_GET:
		code = READ_ONCE(gpio_set_success);
		if (copy_to_user(uptr, &code, sizeof(code)))
			return -EFAULT;
		return 0;
	case SW_RST_SET:
		/* A half-copied int is no code; keep the old one. */
		if (copy_from_user(&code, uptr, sizeof(code)))
			return -EFAULT;
		WRITE_ONCE(gpio_set_success, code);
		return 0;
	default:
		pr_info("%s,cmd is failed!\n", __func__);
		return -ENOTTY;
	}
}

static const struct file_operations sw_rts_fops = {
	.owner = THIS_MODULE,
	.unlocked_ioctl = sw_rts_ioctl,
	.open = sw_rts_open,
	.release = sw_rts_close,
};

/* The edge fell somewhere inside the current tick: wait one tick more. */
static unsigned long btn_debounce_due(void)
{
	return jiffies + msecs_to_jiffies(BTN_DEBOUNCE_MS) + 1;
}

/*
 * The polls of a timed press are due at fixed times from its start, not a
 * period after the tick that ran the last one: late ticks never add up.
 */
static void btn_poll_later(void)
{
	unsigned long due = jiffies + msecs_to_jiffies(BTN_POLL_MS);

	if (btn_state == BTN_TIMING)
		due = btn_start + msecs_to_jiffies((irq_count + 1) * BTN_POLL_MS);
	mod_timer(&btn_timer, due);
}

/* The line was low at the last edge and stayed so: a press, or a bounce. */
static void btn_settle_press(int value)
{
	if (value) {
		btn_state = BTN_IDLE;
		return;
	}
	irq_count = 0;
	/* The first press after loading is taken for noise, not for a press. */
	btn_state = flg ? BTN_TIMING : BTN_HELD;
	flg = 1;
	btn_poll_later();
}

/* A poll of the held button; returns the code it settled, if any. */
static int btn_poll(int value)
{
	if (value) {
		btn_releasing = true;
		mod_timer(&btn_timer, btn_debounce_due());
		return PRESS_NONE;
	}
	if (btn_state == BTN_TIMING && ++irq_count >= BTN_LONG_POLLS) {
		/* Reported while still held; the release is not waited for. */
		irq_count = 0;
		btn_state = BTN_HELD;
		btn_poll_later();
		return PRESS_LONG;
	}
	btn_poll_later();
	return PRESS_NONE;
}

/* A debounce interval after a poll found the line high. */
static int btn_settle_release(int value)
{
	int code;

	btn_releasing = false;
	if (!value) {
		/* Low again before its edge came in: still held. */
		btn_poll_later();
		return PRESS_NONE;
	}
	code = btn_state == BTN_TIMING ? PRESS_SHORT : PRESS_NONE;
	irq_count = 0;
	btn_state = BTN_IDLE;
	return code;
}

#if LINUX_VERSION_CODE >= KERNEL_VERSION(4, 15, 0)
#define BTN_TIMER_ARG	struct timer_list *
#else
#define BTN_TIMER_ARG	unsigned long
#endif

static void btn_timer_func(BTN_TIMER_ARG unused)
{
	unsigned long flags;
	int code = PRESS_NONE;
	int value;

	spin_lock_irqsave(&btn_lock, flags);
	value = gpio_get_value(pin);
	/* Re-armed by an edge since it expired: that later run decides. */
	if (timer_pending(&btn_timer))
		goto out;
	if (btn_state == BTN_SETTLING)
		btn_settle_press(value);
	else if (btn_releasing)
		code = btn_settle_release(value);
	else if (btn_state != BTN_IDLE)
		code = btn_poll(value);
out:
	spin_unlock_irqrestore(&btn_lock, flags);

	if (code == PRESS_SHORT) {
		WRITE_ONCE(gpio_set_success, PRESS_SHORT);
		pr_info("%s,gpio %d value=%d, irs < 5s\n", __func__, pin, value);
	} else if (code == PRESS_LONG) {
		WRITE_ONCE(gpio_set_success, PRESS_LONG);
		pr_info("%s,gpio %d value=%d, irq > 5s\n", __func__, pin, value);
	}
}

static irqreturn_t gpio_test_isr(int irq, void *dev_id)
{
	spin_lock(&btn_lock);
	switch (btn_state) {
	case BTN_IDLE:
	case BTN_SETTLING:
		/* Every bounce starts the debounce interval again. */
		btn_state = BTN_SETTLING;
		btn_start = jiffies;
		mod_timer(&btn_timer, btn_debounce_due());
		break;
	case BTN_TIMING:
	case BTN_HELD:
		/* Low again: the high level a poll saw was a glitch. */
		if (btn_releasing) {
			btn_releasing = false;
			btn_poll_later();
		}
		break;
	}
	spin_unlock(&btn_lock);
	return IRQ_HANDLED;
}

static void sw_rst_setup(void)
{
	struct device *node;

	if (gpio_request(pin, "gpio_irq_test")) {
		pr_err("request gpio[%d] failed...\n", pin);
		return;
	}
	stage = STAGE_GPIO;

	if (gpio_direction_input(pin)) {
		pr_err("gpio_direction_input[%d] failed...\n", pin);
		return;
	}

	if (alloc_chrdev_region(&dev, 0, 1, "sw_reset")) {
		pr_err("can't allocate device number\n");
		return;
	}
	stage = STAGE_REGION;
	pr_info("alloc major=%d\n", MAJOR(dev));

	cdev_init(&gpio_test_cdev, &sw_rts_fops);
	gpio_test_cdev.owner = THIS_MODULE;
	if (cdev_add(&gpio_test_cdev, dev, 1)) {
		pr_err("can't add character device\n");
		return;
	}
	stage = STAGE_CDEV;

#if LINUX_VERSION_CODE >= KERNEL_VERSION(6, 4, 0)
	cls = class_create("sw_reset_class");
#else
	cls = class_create(THIS_MODULE, "sw_reset_class");
#endif
	if (IS_ERR(cls)) {
		pr_err("can't create device class\n");
		return;
	}
	stage = STAGE_CLASS;

	node = device_create(cls, NULL, dev, NULL, "SW_RST");
	if (IS_ERR(node)) {
		pr_err("can't create device node\n");
		return;
	}
	stage = STAGE_DEVICE;

	/* Ready before the interrupt can ask for it. */
#if LINUX_VERSION_CODE >= KERNEL_VERSION(4, 15, 0)
	timer_setup(&btn_timer, btn_timer_func, 0);
#else
	setup_timer(&btn_timer, btn_timer_func, 0);
#endif
	stage = STAGE_TIMER;

	gpio_irq_num = gpio_to_irq(pin);
	if (gpio_irq_num < 0 ||
	    request_irq(gpio_irq_num, gpio_test_isr, IRQF_TRIGGER_FALLING,
			"sw_reset_irq", NULL)) {
		pr_err("can't allocate irq\n");
		return;
	}
	stage = STAGE_IRQ;
}

static int __init GpioIrqTestInit(void)
{
	gpio_set_success = PRESS_NONE;
	sw_rst_setup();
	/* Stays loaded whatever failed; the kernel log tells what. */
	return 0;
}

static void __exit GpioIrqTestExit(void)
{
	if (stage >= STAGE_IRQ)
		free_irq(gpio_irq_num, NULL);
	/* No edge can arm the timer now; wait out a poll that is running. */
	if (stage >= STAGE_TIMER)
		del_timer_sync(&btn_timer);
	if (stage >= STAGE_DEVICE)
		device_destroy(cls, dev);
	if (stage >= STAGE_CLASS)
		class_destroy(cls);
	if (stage >= STAGE_CDEV)
		cdev_del(&gpio_test_cdev);
	if (stage >= STAGE_REGION)
		unregister_chrdev_region(dev, 1);
	if (stage >= STAGE_GPIO)
		gpio_free(pin);
}

module_init(GpioIrqTestInit);
module_exit(GpioIrqTestExit);

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Reset button timer with /dev/SW_RST");
