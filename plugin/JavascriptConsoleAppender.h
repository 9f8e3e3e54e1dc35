#pragma once

#include <log4cplus/appender.h>

#include "ScriptingCore/BrowserHost.h"

namespace log4cplus {

// A log destination that writes each line, as its layout formats it, into the page console of
// one plug-in instance (window.console.log), through that instance's browser host. Logging
// goes on while the host lives: after the host has shut down, or with its page-console logging
// off, lines are dropped.
//
// It cannot feed itself: a line logged while the host writes to a page console (the report
// that the write failed, for one), or logged from inside this appender, is not sent on.
// Both guards know only the thread that logs, so attach it to a logger directly, never behind
// the log's queue (PF::LogQueue), whose thread would send those lines on; it needs no queue, as
// it only hands the line over.
//
// Threads: log4cplus calls append on whatever thread logs; the host does the page's part later
// on the browser's main thread, so append never waits for it. No lock of its own.
class JavascriptConsoleAppender : public Appender {
public:
    explicit JavascriptConsoleAppender(const PF::BrowserHostPtr& host);
    // Closes the appender, then lets go of the host.
    ~JavascriptConsoleAppender() override;

    // Nothing to close: the host stays referenced until destruction.
    void close() override;

protected:
    void append(const spi::InternalLoggingEvent& event) override;

private:
    PF::BrowserHostPtr m_host;
};

}  // namespace log4cplus
