/*
 * Turns a signal into a call on the GUI thread. The handler uses only an atomic exchange, write()
 * and _exit(), because it can interrupt the program at any point. install() stores the callback
 * and the deadline before it starts the watcher and sets the handlers, since both may be needed at
 * once. The pipe also shows whether install() got through: while its read end is negative,
 * reassert() does nothing.
 */
#include "client/app/TerminationSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <atomic>
#include <csignal>
#include <thread>

namespace ymo::client {

namespace {

int pipeFds[2] = {-1, -1};
std::atomic<int> firstSignal{0};
std::function<void(int)> onShutdown;
std::chrono::milliseconds shutdownDeadline{4500};

extern "C" void handleTermination(int sig) {
    const int saved = errno;
    int expected = 0;
    // Only the first signal finds 0 here and stores its number. A later one exits with 128 plus
    // its own number, so 143 for SIGTERM (15).
    if (!firstSignal.compare_exchange_strong(expected, sig)) {
        // Asked twice: the user or the system does not want to wait.
        ::_exit(128 + sig);
    }
    const unsigned char byte = static_cast<unsigned char>(sig);
    [[maybe_unused]] auto written = ::write(pipeFds[1], &byte, 1);
    // write() may have changed errno, and the interrupted code may be about to read it.
    errno = saved;
}

void setHandlers() {
    struct sigaction action {};
    action.sa_handler = handleTermination;
    sigemptyset(&action.sa_mask);
    // Both signals are held back while the handler runs, so neither interrupts the other between
    // the exchange and the write.
    sigaddset(&action.sa_mask, SIGTERM);
    sigaddset(&action.sa_mask, SIGINT);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

void watch() {
    unsigned char byte = 0;
    while (::read(pipeFds[0], &byte, 1) != 1) {
        if (errno != EINTR)
            return;
    }
    const int sig = byte;
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(
            app, [sig] { onShutdown(sig); }, Qt::QueuedConnection);
    }
    // The orderly way ends the process long before; this only catches a GUI thread
    // that does not come back to its event loop in time.
    std::this_thread::sleep_for(shutdownDeadline);
    ::_exit(128 + sig);
}

}  // namespace

void TerminationSignals::install(std::function<void(int)> shutdown,
                                 std::chrono::milliseconds deadline) {
    onShutdown = std::move(shutdown);
    shutdownDeadline = deadline;
    if (pipeFds[0] < 0) {
        if (::pipe2(pipeFds, O_CLOEXEC) != 0)
            return;
        std::thread(watch).detach();
    }
    setHandlers();
}

bool TerminationSignals::reassert() {
    if (pipeFds[0] < 0)
        return false;
    bool replaced = false;
    for (int sig : {SIGTERM, SIGINT}) {
        struct sigaction current {};
        ::sigaction(sig, nullptr, &current);
        if (current.sa_handler != handleTermination)
            replaced = true;
    }
    if (replaced)
        setHandlers();
    return replaced;
}

int TerminationSignals::received() {
    return firstSignal.load();
}

}  // namespace ymo::client
