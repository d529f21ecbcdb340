// SPDX-License-Identifier: GPL-2.0
/*
 * Test-only GPIO chip: one input line, GPIO 66, like the box's reset button.
 *
 * User space drives the line level through
 * /sys/module/gpio_testline/parameters/level (1 released, 0 pressed), so that
 * presses of any length can be made. A change from 1 to 0 raises a
 * falling-edge interrupt when one was requested. The interrupt is delivered
 * from an irq_work, i.e. in hard-interrupt context as a real line would.
 */
#include <linux/gpio/driver.h>
#include <linux/irq.h>
#include <linux/irq_work.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/moduleparam.h>

#define TESTLINE_GPIO	66

static bool level = true;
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

static int level_set(const char *val, const struct kernel_param *kp)
{
	bool high;
	bool was_high;
	int ret;

	ret = kstrtobool(val, &high);
	if (ret)
		return ret;

	was_high = READ_ONCE(level);
	WRITE_ONCE(level, high);
	if (was_high && !high && READ_ONCE(trigger) == IRQ_TYPE_EDGE_FALLING)
		irq_work_queue(&edge_work);
	return 0;
}

static const struct kernel_param_ops level_ops = {
	.set = level_set,
	.get = param_get_bool,
};
module_param_cb(level, &level_ops, &level, 0644);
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

	ret = gpiochip_add_data(&testline_chip, NULL);
	if (ret) {
		irq_free_desc(virq);
		return ret;
	}
	return 0;
}

static void __exit testline_exit(void)
{
	gpiochip_remove(&testline_chip);
	irq_work_sync(&edge_work);
	irq_free_desc(virq);
}

module_init(testline_init);
module_exit(testline_exit);

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Test GPIO line 66 with falling-edge interrupts");
