#include "PluginAuto/log4cplus/LogSink.h"

#include <log4cplus/layout.h>
#include <log4cplus/spi/loggingevent.h>

#include <sstream>

namespace PF {

LogSink::LogSink(const std::shared_ptr<LogWriter>& writer) : m_writer(writer) {}

LogSink::~LogSink() {
    destructorImpl();
}

void LogSink::append(const log4cplus::spi::InternalLoggingEvent& event) {
    std::ostringstream text;
    getLayout()->formatAndAppend(text, event);
    m_writer->put(text.str());
}

}  // namespace PF
