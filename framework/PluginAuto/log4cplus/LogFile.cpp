#include "PluginAuto/log4cplus/LogFile.h"

#include <log4cplus/helpers/property.h>

#include <algorithm>

namespace PF {

namespace {

log4cplus::helpers::Properties properties_of(const std::string& path, const LogFileLimits& limits) {
    const long size = std::max(limits.maxFileSize, LogFileLimits::leastFileSize);
    const int old_files = std::min(std::max(limits.oldFiles, 1), LogFileLimits::mostOldFiles);
    log4cplus::helpers::Properties properties;
    properties.setProperty(LOG4CPLUS_TEXT("File"), path);
    properties.setProperty(LOG4CPLUS_TEXT("Append"), LOG4CPLUS_TEXT("false"));
    properties.setProperty(LOG4CPLUS_TEXT("ImmediateFlush"), LOG4CPLUS_TEXT("true"));
    properties.setProperty(LOG4CPLUS_TEXT("MaxFileSize"), std::to_string(size));
    properties.setProperty(LOG4CPLUS_TEXT("MaxBackupIndex"), std::to_string(old_files));
    return properties;
}

}  // namespace

LogFile::LogFile(const std::string& path, const LogFileLimits& limits)
    : log4cplus::RollingFileAppender(properties_of(path, limits)) {}

void LogFile::append(const log4cplus::spi::InternalLoggingEvent& event) {
    if (m_ended) return;
    log4cplus::RollingFileAppender::append(event);
    if (out.good()) return;
    m_ended = true;
    out.close();  // fails as the write did, and lets go of what it held
    getErrorHandler()->error(LOG4CPLUS_TEXT("cannot write the log file ") + filename +
                             LOG4CPLUS_TEXT(", which takes no more records"));
}

}  // namespace PF
