// SPDX-License-Identifier: GPL-2.0
/*
 * Reset button of the transmitter box.
 *
 * The button pulls GPIO 66 low while it is held. Each press is timed here and
 * its result, a press code, is published through /dev/SW_RST: user space reads
 * it with SW_RST_GET and clears it with SW_RST_SET.
 */
#include <linux/cdev.h>
#include <linux/device.h>
#include <linux/fs.h>
#include <linux/gpio.h>
#include <linux/interrupt.h>
#include <linux/jiffies.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/timer.h>
#include <linux/uaccess.h>
#include <linux/version.h>

#define SW_RST_GET	0x100001
#define SW_RST_SET	0x100002

#define PRESS_NONE	0
#define PRESS_SHORT	1
#define PRESS_LONG	5

/* First look at the line one tick after the edge, when the contacts settle. */
#define BTN_FIRST_POLL_TICKS	1
/* 10 ticks on the box's 100 Hz kernel; kept at 100 ms on any other HZ. */
#define BTN_POLL_TICKS		(HZ / 10)
/* The poll that still finds the button held after about 5 s. */
#define BTN_LONG_POLLS		50

static int pin = 66;
static int gpio_set_success;
static int irq_count;
static int flg;
static int gpio_irq_num;
static struct timer_list btn_timer;
static dev_t dev;
static struct cdev gpio_test_cdev;
static struct class *cls;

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

#if LINUX_VERSION_CODE >= KERNEL_VERSION(4, 15, 0)
#define BTN_TIMER_ARG	struct timer_list *
#else
#define BTN_TIMER_ARG	unsigned long
#endif

static void btn_timer_func(BTN_TIMER_ARG unused)
{
	int value = gpio_get_value(pin);

	if (value) {
		WRITE_ONCE(gpio_set_success, PRESS_SHORT);
		irq_count = 0;
		pr_info("%s,gpio %d value=%d, irs < 5s\n", __func__, pin, value);
		return;
	}

	if (++irq_count < BTN_LONG_POLLS) {
		mod_timer(&btn_timer, jiffies + BTN_POLL_TICKS);
		return;
	}

	/* Reported while still held; the release is not waited for. */
	irq_count = 0;
	WRITE_ONCE(gpio_set_success, PRESS_LONG);
	pr_info("%s,gpio %d value=%d, irq > 5s\n", __func__, pin, value);
}

static irqreturn_t gpio_test_isr(int irq, void *dev_id)
{
	/* The first edge after loading is taken for noise, not for a press. */
	if (!flg) {
		flg = 1;
		return IRQ_HANDLED;
	}

	/* Bounces and new presses start the timing again; the count goes on. */
	mod_timer(&btn_timer, jiffies + BTN_FIRST_POLL_TICKS);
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
