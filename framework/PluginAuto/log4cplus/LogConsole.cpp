/*
 * Sends log records straight to descriptor 1, which is borrowed and not owned, so dropping it
 * after a failed write leaves the process's standard output open.
 */
#include "PluginAuto/log4cplus/LogConsole.h"

#include <fcntl.h>
#include <unistd.h>

namespace PF {

void LogConsole::open(const Notify& notify) {
    // F_GETFL changes nothing; it fails when descriptor 1 is closed.
    if (fcntl(STDOUT_FILENO, F_GETFL) < 0) {
        notify(true, "the console log has no standard output to write to");
        return;
    }
    m_output = LogDescriptor::borrowing(STDOUT_FILENO);
}

void LogConsole::write(const std::string& record, const Notify& notify) {
    if (!m_output.isOpen()) return;
    const int error = m_output.writeAll(record.data(), record.size());
    if (!error) return;
    m_output.reset();
    notify(true, std::string("cannot write the console log (standard output): ") +
                     LogDescriptor::errorText(error) + "; it takes no more records");
}

}  // namespace PF
