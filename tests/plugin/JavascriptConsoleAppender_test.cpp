#include "plugin/JavascriptConsoleAppender.h"

#include <gtest/gtest.h>
#include <log4cplus/layout.h>
#include <log4cplus/logger.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "PluginAuto/log4cplus/Log.h"
#include "support/fake_host.h"
#include "support/log_capture.h"
#include "support/main_loop.h"

namespace {

using tirov_test::fake_host;
using tirov_test::fake_page_object;
using tirov_test::run_loop_until;

// A page with a console on the main-loop road, and a logger of its own writing to it with a
// layout of "LEVEL message".
class console_appender : public ::testing::Test {
protected:
    void SetUp() override {
        host->window()->set("console", PF::JSObjectPtr(console));
        appender->setLayout(std::unique_ptr<log4cplus::Layout>(
            new log4cplus::PatternLayout(LOG4CPLUS_TEXT("%p %m"))));
        logger.setLogLevel(log4cplus::TRACE_LOG_LEVEL);
        logger.setAdditivity(false);
        logger.addAppender(appender);
    }
    void TearDown() override { logger.removeAllAppenders(); }

    // Every line the page console received, in order.
    std::vector<std::string> console_lines() const {
        std::vector<std::string> lines;
        for (const auto& call : console->calls())
            lines.push_back(call.method + ": " + call.args.at(0).convert_cast<std::string>());
        return lines;
    }

    // Runs the loop until a call queued now has run, and everything queued before it.
    void run_queued_calls() {
        bool ran = false;
        ASSERT_TRUE(
            host->ScheduleAsyncCall([](void* flag) { *static_cast<bool*>(flag) = true; }, &ran));
        ASSERT_TRUE(run_loop_until([&] { return ran; }));
    }

    const boost::shared_ptr<fake_host> host = fake_host::make(fake_host::main_loop);
    const fake_page_object::ptr console = fake_page_object::make("console", host);
    const log4cplus::SharedAppenderPtr appender{new log4cplus::JavascriptConsoleAppender(host)};
    log4cplus::Logger logger = log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("console_test"));
};

TEST_F(console_appender, lines_from_any_thread_reach_the_page_console_later_on_the_main_thread) {
    EXPECT_EQ(appender->getName(), LOG4CPLUS_TEXT("javascript_console"));
    logger.log(log4cplus::INFO_LOG_LEVEL, LOG4CPLUS_TEXT("from the main thread"));
    std::thread([this] {
        logger.log(log4cplus::WARN_LOG_LEVEL, LOG4CPLUS_TEXT("from a worker"));
    }).join();
    EXPECT_TRUE(console->calls().empty());  // only queued

    ASSERT_TRUE(run_loop_until([&] { return console->calls().size() == 2; }));
    EXPECT_EQ(console_lines(), (std::vector<std::string>{"log: INFO from the main thread",
                                                         "log: WARN from a worker"}));
}

TEST_F(console_appender, a_failure_to_write_to_the_page_console_is_not_logged_back_into_it) {
    // The framework's logger writes to a file and to the page console; the console fails.
    const tirov_test::log_capture log(PF::Log::LogLevel_Trace);
    log4cplus::Logger framework = log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("PluginFramework"));
    framework.addAppender(appender);
    // A console that would feed itself stops failing after a few writes, so the test ends.
    int writes = 0;
    console->on_invoke = [&](const std::string&, const PF::VariantList&) -> PF::variant {
        if (++writes > 10) return PF::variant();
        throw PF::script_error("console broke");
    };

    PF::Log::info("test", "one line", __FILE__, __LINE__, __func__);
    for (int turn = 0; turn < 5; ++turn) run_queued_calls();
    framework.removeAppender(appender);

    // One write of the line; the failure went to the file, and not to the console again.
    EXPECT_EQ(writes, 1);
    const std::string text = log.text();
    const std::string failure = "Logging to browser console failed";
    const std::size_t first = text.find(failure);
    EXPECT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find(failure, first + 1), std::string::npos) << text;
}

TEST_F(console_appender, lines_are_dropped_once_the_host_logs_no_more) {
    host->setEnableHtmlLog(false);
    logger.log(log4cplus::INFO_LOG_LEVEL, LOG4CPLUS_TEXT("switched off"));
    host->setEnableHtmlLog(true);
    host->shutdown();
    logger.log(log4cplus::INFO_LOG_LEVEL, LOG4CPLUS_TEXT("after shutdown"));
    run_loop_until([] { return false; }, std::chrono::milliseconds(30));
    EXPECT_TRUE(console->calls().empty());
}

TEST(console_appender_lifetime, keeps_the_host_until_it_goes) {
    const boost::shared_ptr<fake_host> host = fake_host::make();
    const long owners = host.use_count();
    {
        log4cplus::SharedAppenderPtr appender(new log4cplus::JavascriptConsoleAppender(host));
        appender->close();
        EXPECT_EQ(host.use_count(), owners + 1);
    }
    EXPECT_EQ(host.use_count(), owners);
}

}  // namespace
