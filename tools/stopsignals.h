// SPDX-License-Identifier: MIT
// SIGINT, SIGTERM and SIGHUP end a command between two records rather than
// in the middle of one.
#pragma once

namespace ombrix::cli {

// From now on the first SIGINT, SIGTERM or SIGHUP only notes its number,
// for the commands to see through stopSignal() where a record ends; the
// same signal once more ends the process at once, as it would have without
// this. A signal that the process was started ignoring stays ignored.
// System calls that a signal interrupts are restarted.
void catchStopSignals();

// The number of the first stop signal caught, or 0. Any thread.
int stopSignal();

}  // namespace ombrix::cli
