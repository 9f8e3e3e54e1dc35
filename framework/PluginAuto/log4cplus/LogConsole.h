#pragma once

#include "PluginAuto/log4cplus/LogDestination.h"
#include "PluginAuto/log4cplus/LogDescriptor.h"

namespace PF {

// The console: the process's standard output, written with write(2) on the writer thread, never
// through stdio, so that no lock of the browser's own output is ever held by the log. A write that
// fails for good (no reader left, a closed descriptor) ends the console's records; one that would
// block waits for room on the writer thread. Writer thread only.
class LogConsole : public LogDestination {
public:
    void open(const Notify& notify) override;
    void write(const std::string& record, const Notify& notify) override;
    bool takesRecords() const override { return m_output.isOpen(); }
    void close() override { m_output.reset(); }

private:
    LogDescriptor m_output;  // standard output, borrowed
};

}  // namespace PF
