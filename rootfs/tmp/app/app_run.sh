#!/bin/sh
# Starts the streaming application with the box's pipeline description in the
# background and returns: the supervisor runs this script and waits for it.
#
# On the box BOX_ROOT is unset and the paths are the box's own; on a PC it names
# the box root that holds the box's files (mediacast maps its own arguments).
"${BOX_ROOT}/tmp/app/mediacast" /tmp/app/2M_AUDIO.ini &
