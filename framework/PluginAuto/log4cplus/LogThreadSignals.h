#pragma once

#include <signal.h>

namespace PF {

// The signal mask of the log's own threads (its writer, a notice told apart), set on the calling
// thread while this lives, so that a thread started meanwhile takes it; the caller's mask comes
// back when it goes. Such a thread blocks only the signals its writes can raise, SIGXFSZ (past the
// process's file-size limit: the write fails with EFBIG) and SIGPIPE (a pipe without a reader:
// EPIPE), instead of ending the browser, and keeps the signals of a fault (SIGSEGV, SIGBUS,
// SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS) unblocked, so that a fault on it reaches the browser's
// crash handler; every other signal it blocks as the caller does. The thread that starts the log's
// threads (the browser's).
class LogThreadSignals {
public:
    LogThreadSignals();
    ~LogThreadSignals();
    LogThreadSignals(const LogThreadSignals&) = delete;
    LogThreadSignals& operator=(const LogThreadSignals&) = delete;

private:
    sigset_t m_saved;
};

}  // namespace PF
