#pragma once

// Work off the GUI thread while the window repaints. The parse of an import
// is one call into libxml2 that reports nothing until it ends (about 0.9 s
// for 100 MiB); on the GUI thread the window would not repaint for that long.
//
// The rules that make it safe:
//  1. The work touches only its own data: what it was handed and what it
//     makes. Never a widget, the Listing the view shows, or anything else the
//     event loop may reach while it waits.
//  2. User input waits: meanwhile the loop runs repaints and timers only;
//     clicks and keys stay queued until the next progress step, so no
//     handler runs in the middle of the work.
//  3. An exception comes back on the GUI thread: whatever the work throws
//     leaves runWhileRepainting in the calling thread, after the worker has
//     ended.
// The worker is joined whatever throws, on either side: no thread outlives
// the call, and none is destroyed while it runs.

#include <functional>

namespace xa {

// Runs work on a thread of its own and calls meanwhile on the calling thread
// until work has ended; meanwhile must return soon after work ends (it may
// wait for wakeUp). Without a thread to be had, work runs here and meanwhile
// is never called. Rethrows what work throws; when meanwhile throws, waits for
// work to end and lets that exception go on.
void runAlongside(const std::function<void()> &work, const std::function<void()> &meanwhile,
                  const std::function<void()> &wakeUp = {});

// runAlongside with the GUI thread's event loop as meanwhile: repaints and
// timers run, user input waits (rule 2).
void runWhileRepainting(const std::function<void()> &work);

} // namespace xa
