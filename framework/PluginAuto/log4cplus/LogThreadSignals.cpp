#include "PluginAuto/log4cplus/LogThreadSignals.h"

#include <pthread.h>

namespace PF {

LogThreadSignals::LogThreadSignals() {
    pthread_sigmask(SIG_SETMASK, nullptr, &m_saved);  // fails only for an invalid argument
    sigset_t mask = m_saved;
    sigaddset(&mask, SIGXFSZ);
    sigaddset(&mask, SIGPIPE);
    for (const int fault : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS})
        sigdelset(&mask, fault);
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
}

LogThreadSignals::~LogThreadSignals() {
    pthread_sigmask(SIG_SETMASK, &m_saved, nullptr);
}

}  // namespace PF
