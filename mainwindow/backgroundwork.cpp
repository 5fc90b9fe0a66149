// The worker thread behind runWhileRepainting and the event loop that waits for it.

#include "mainwindow/backgroundwork.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

#include <atomic>
#include <exception>
#include <system_error>
#include <thread>

namespace xa {

void runAlongside(const std::function<void()> &work, const std::function<void()> &meanwhile,
                  const std::function<void()> &wakeUp)
{
    // Declared before the thread, so they outlive its join.
    std::atomic<bool> done = false;
    std::exception_ptr error;
    std::jthread worker;
    try {
        worker = std::jthread([&] {
            try {
                work();
            } catch (...) {
                error = std::current_exception();
            }
            done.store(true, std::memory_order_release);
            if (wakeUp)
                wakeUp();
        });
    } catch (const std::system_error &) {
        // No thread to be had: the work runs here, the window waits for it.
        work();
        return;
    }
    // A throw from here on leaves through the jthread's destructor, which
    // waits for the work: it still uses what the caller handed it.
    while (!done.load(std::memory_order_acquire))
        meanwhile();
    worker.join();
    if (error)
        std::rethrow_exception(error);
}

void runWhileRepainting(const std::function<void()> &work)
{
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    runAlongside(
        work,
        [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents); },
        [dispatcher] {
            if (dispatcher)
                dispatcher->wakeUp();
        });
}

} // namespace xa
