#pragma once

#include <log4cplus/appender.h>

#include <memory>

#include "PluginAuto/log4cplus/LogWriter.h"

namespace PF {

// The log's one destination as log4cplus sees it: lays each record out with its layout on the
// thread that logs and hands the text to the log's writer, which drops it when it cannot keep up.
// It writes nothing itself, so the thread that logs never waits for the console or a file.
// Threads: log4cplus calls append on whatever thread logs, one at a time.
class LogSink : public log4cplus::Appender {
public:
    explicit LogSink(const std::shared_ptr<LogWriter>& writer);
    ~LogSink() override;
    // Nothing to close: the writer is stopped by the log, not by log4cplus.
    void close() override {}

protected:
    void append(const log4cplus::spi::InternalLoggingEvent& event) override;

private:
    const std::shared_ptr<LogWriter> m_writer;
};

}  // namespace PF
