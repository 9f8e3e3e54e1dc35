#include "support/log_capture.h"

#include <functional>
#include <sstream>

#include "support/fake_factory.h"
#include "support/test_files.h"

namespace tirov_test {

namespace {

// Calls f with every record of the plug-in's own code that ends with the message.
void for_each_record(const std::string& text, const std::string& message,
                     const std::function<void(const std::string&)>& f) {
    std::istringstream lines(text);
    const std::string ending = "] " + message;
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("tirov[thread:") == std::string::npos || line.size() < ending.size())
            continue;
        if (line.compare(line.size() - ending.size(), ending.size(), ending) == 0) f(line);
    }
}

}  // namespace

log_capture::log_capture(PF::Log::LogLevel level) {
    fake_factory::get().m_level = level;
    fake_factory::get().m_methods = {{PF::Log::LogMethod_File, m_dir.file("test.log")}};
    PF::Log::initLogging();
}

log_capture::~log_capture() {
    PF::Log::stopLogging();
}

std::string log_capture::text() const {
    PF::Log::flush();
    return read_file(m_dir.file("test.log"));
}

int log_capture::count(const std::string& message) const {
    int n = 0;
    for_each_record(text(), message, [&n](const std::string&) { ++n; });
    return n;
}

std::string log_capture::level(const std::string& message) const {
    std::string found;
    for_each_record(text(), message, [&found](const std::string& line) {
        if (!found.empty()) return;
        std::istringstream words(line);
        std::string previous, word;
        while (words >> word && word != "PluginFramework") previous = word;
        found = previous;
    });
    return found;
}

}  // namespace tirov_test
