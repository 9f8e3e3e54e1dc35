/*
 * Formats log events on the logging thread and hands the text to the browser host.
 */
#include "plugin/JavascriptConsoleAppender.h"

#include <log4cplus/layout.h>
#include <log4cplus/spi/loggingevent.h>
#include <log4cplus/tstring.h>

namespace log4cplus {

namespace {

// Set while this thread hands a line to the host.
thread_local bool appending = false;

}  // namespace

JavascriptConsoleAppender::JavascriptConsoleAppender(const PF::BrowserHostPtr& host)
    : m_host(host) {
    setName(LOG4CPLUS_TEXT("javascript_console"));
}

JavascriptConsoleAppender::~JavascriptConsoleAppender() {
    // Called here because it calls the virtual close(), which a base destructor could not dispatch
    // to this class.
    destructorImpl();
}

void JavascriptConsoleAppender::close() {}

void JavascriptConsoleAppender::append(const spi::InternalLoggingEvent& event) {
    // Returns before the guard exists, so a nested call cannot clear the outer call's flag.
    if (appending || PF::BrowserHost::isWritingHtmlLog() || !m_host) return;
    struct guard {
        guard() { appending = true; }
        ~guard() { appending = false; }
    } handing_over;
    tostringstream text;
    layout->formatAndAppend(text, event);
    m_host->htmlLog(LOG4CPLUS_TSTRING_TO_STRING(text.str()));
}

}  // namespace log4cplus
