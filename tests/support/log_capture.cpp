/*
 * Sends the plug-in's log to a file in a temporary folder and answers questions about it. Each
 * query flushes the logging, reads the whole file again and passes its lines through
 * for_each_record, which drops lines without the thread prefix. Settings go through the one shared
 * fake_factory, so two captures must not live at the same time.
 */
#include "support/log_capture.h"

#include <functional>
#include <sstream>

#include "support/fake_factory.h"
#include "support/test_files.h"

namespace tirov_test {

namespace {

// Calls f with every record of the plug-in's own code, and its message after the thread prefix.
void for_each_record(const std::string& text,
                     const std::function<void(const std::string&, const std::string&)>& f) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // For a line ending in "tirov[thread:7] saved", the message is "saved". A message with
        // line breaks yields only its first line, as the rest carries no prefix.
        const std::size_t prefix = line.find("tirov[thread:");
        const std::size_t end = prefix == std::string::npos ? prefix : line.find("] ", prefix);
        if (end != std::string::npos) f(line, line.substr(end + 2));
    }
}

// The level word of a record: the word before the logger's name.
std::string level_word(const std::string& line) {
    std::istringstream words(line);
    std::string previous, word;
    while (words >> word && word != "PluginFramework") previous = word;
    return previous;
}

}  // namespace

log_capture::log_capture(PF::Log::LogLevel level) {
    // Level and file are set before initLogging(), so that logging starts with them.
    fake_factory::get().m_level = level;
    fake_factory::get().m_methods = {{PF::Log::LogMethod_File, m_dir.file("test.log")}};
    PF::Log::initLogging();
}

log_capture::~log_capture() {
    // Runs before m_dir is destroyed, so logging stops while its folder still exists.
    PF::Log::stopLogging();
}

std::string log_capture::text() const {
    PF::Log::flush();
    return read_file(m_dir.file("test.log"));
}

int log_capture::count(const std::string& message) const {
    int n = 0;
    for_each_record(text(), [&](const std::string&, const std::string& said) {
        if (said == message) ++n;
    });
    return n;
}

std::string log_capture::level(const std::string& message) const {
    std::string found;
    for_each_record(text(), [&](const std::string& line, const std::string& said) {
        if (found.empty() && said == message) found = level_word(line);
    });
    return found;
}

std::string log_capture::level_of_start(const std::string& start) const {
    std::string found;
    for_each_record(text(), [&](const std::string& line, const std::string& said) {
        // A message shorter than `start` does not match; an empty `start` matches the first
        // record.
        if (found.empty() && said.compare(0, start.size(), start) == 0) found = level_word(line);
    });
    return found;
}

std::vector<std::string> log_capture::messages() const {
    std::vector<std::string> said;
    for_each_record(text(), [&](const std::string&, const std::string& message) {
        said.push_back(message);
    });
    return said;
}

}  // namespace tirov_test
