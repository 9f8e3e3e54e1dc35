/*
 * Exercises browser streams and the fetches built on them with the test in the browser's place. A
 * fake stream sends data and completion events to its observers. These are a handler that logs
 * what it sees, or the helper that joins the bytes and calls a completion. A fake host makes such
 * streams on request, or refuses, so the path from a request to its answer runs without a network.
 * Much of what is checked is ownership: host, manager, handler and test can each hold a stream,
 * and a test must drop its own holds before it can judge the others. The synchronous fetches block
 * a worker thread while the main thread runs the loop and plays the browser.
 */
#include "PluginCore/BrowserStream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/make_shared.hpp>
#include <boost/thread/thread.hpp>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "PluginCore/BrowserStreamManager.h"
#include "PluginCore/DefaultBrowserStreamHandler.h"
#include "PluginCore/PluginEvents/StreamEvents.h"
#include "PluginCore/SimpleStreamHelper.h"
#include "ScriptingCore/BrowserStreamRequest.h"
#include "support/fake_host.h"
#include "support/main_loop.h"
#include "support/timing.h"

namespace {

using PF::BrowserStream;

// A stream whose browser side the test plays: it records what the plug-in asks of it and sends
// the events the test gives.
class fake_stream : public BrowserStream {
public:
    // Here seekable is just the request's half of the answer; the server's half is set later
    // through setSeekableByServer.
    fake_stream(const std::string& url, bool seekable, unsigned long bufferSize = 131072)
        : BrowserStream(url, false, seekable, bufferSize) {}

    // Each call replaces the list kept before, so a test sees the latest request.
    bool readRanges(const std::vector<Range>& ranges) override {
        asked = ranges;
        return true;
    }
    // Reports the whole length as written, so a caller never meets a partial write here.
    bool write(const char*, unsigned long length, unsigned long& written) override {
        written = length;
        return true;
    }
    // Counts the call and sends no event: a closed fake stream still completes when the test says
    // so.
    bool close() override {
        ++closes;
        return true;
    }

    // The event lives on the stack and points into the caller's bytes, so an observer that needs
    // them after the dispatch has to copy them.
    void data(const std::string& bytes, int64_t offset) {
        PF::StreamDataArrivedEvent event(this, bytes.data(), bytes.size(), offset, 0);
        SendEvent(&event);
    }
    // Observers may drop their hold on the stream during this dispatch, so the caller must own a
    // reference until it returns.
    void complete(bool success) {
        PF::StreamCompletedEvent event(this, success);
        SendEvent(&event);
    }

    std::vector<Range> asked;
    int closes = 0;
};
typedef boost::shared_ptr<fake_stream> fake_stream_ptr;

// Records the stream events it sees, by kind.
class recording_handler : public PF::DefaultBrowserStreamHandler {
public:
    // Logs first, then passes the event on, so the default handling of a destroyed stream still
    // takes place.
    bool onStreamDestroyed(PF::StreamDestroyedEvent* e, BrowserStream* s) override {
        seen.push_back("destroyed");
        return DefaultBrowserStreamHandler::onStreamDestroyed(e, s);
    }
    // Leaves the base class out and reports the event as not handled; the log entry is its one
    // effect.
    bool onStreamCompleted(PF::StreamCompletedEvent*, BrowserStream*) override {
        seen.push_back("completed");
        return false;
    }
    std::vector<std::string> seen;
};

// What a fetch's completion received.
struct completion {
    // Counted, not just flagged, so that a second call shows up as 2.
    int calls = 0;
    bool success = false;
    PF::HeaderMap headers;
    boost::shared_array<uint8_t> data;
    unsigned long size = 0;

    // The returned function writes through this, so the completion has to outlive everything that
    // may still call it. The tests declare it before the helper or request that takes the
    // callback.
    PF::HttpCallback callback() {
        return [this](bool ok, const PF::HeaderMap& h, const boost::shared_array<uint8_t>& d,
                      unsigned long n) {
            ++calls;
            success = ok;
            headers = h;
            data = d;
            size = n;
        };
    }
    // Tells a missing buffer from an empty one: a null array gives "<null>", while a fetch of no
    // bytes that succeeded gives "". The size bounds the copy, so zero bytes inside the data are
    // kept.
    std::string text() const {
        return data ? std::string(reinterpret_cast<const char*>(data.get()), size) : "<null>";
    }
};

TEST(browser_stream, is_seekable_only_when_asked_for_and_offered) {
    // The four rows are the full truth table of the two flags. A failure prints them as digits,
    // for example 10 for requested but not offered.
    struct seek_case {
        bool requested, byServer, seekable;
    } cases[] = {
        {false, false, false}, {true, false, false}, {false, true, false}, {true, true, true}};
    for (const seek_case& c : cases) {
        fake_stream stream("http://h/", c.requested);
        stream.setSeekableByServer(c.byServer);
        EXPECT_EQ(stream.isSeekable(), c.seekable) << c.requested << c.byServer;
    }
}

TEST(browser_stream, a_range_is_asked_as_a_list_of_one) {
    fake_stream stream("http://h/", true);
    // The fake overrides just the list form, so the range shows up in asked only if readRange goes
    // through readRanges.
    EXPECT_TRUE(stream.readRange(10, 20));
    ASSERT_EQ(stream.asked.size(), 1u);
    EXPECT_EQ(stream.asked[0], BrowserStream::Range(10, 20));
}

TEST(default_stream_handler, remembers_its_stream_and_cancels_through_it) {
    const boost::shared_ptr<recording_handler> handler = boost::make_shared<recording_handler>();
    EXPECT_FALSE(handler->cancel());  // never attached
    const fake_stream_ptr stream = boost::make_shared<fake_stream>("http://h/", false);
    // Attaching is what gives the handler its stream; no other call hands it over.
    stream->AttachObserver(handler);
    EXPECT_EQ(handler->getStream(), stream);
    EXPECT_TRUE(handler->cancel());
    EXPECT_EQ(stream->closes, 1);
    stream->DetachObserver(handler);
    EXPECT_FALSE(handler->getStream());
    EXPECT_FALSE(handler->cancel());
}

TEST(default_stream_handler, a_destroyed_stream_is_forgotten) {
    const boost::shared_ptr<recording_handler> handler = boost::make_shared<recording_handler>();
    {
        // An attached handler shares ownership of the stream, so the end of this scope would
        // destroy nothing while that copy is held.
        const fake_stream_ptr stream = boost::make_shared<fake_stream>("http://h/", false);
        stream->AttachObserver(handler);
        // The handler lets go of its copy and keeps observing: the stream goes with its owner.
        handler->onStreamDetached(nullptr, stream.get());
    }
    ASSERT_EQ(handler->seen.size(), 1u);
    EXPECT_EQ(handler->seen[0], "destroyed");
    EXPECT_FALSE(handler->getStream());
}

TEST(browser_stream_manager, keeps_a_stream_until_it_completes_and_frees_it_after_the_dispatch) {
    const PF::BrowserStreamManagerPtr manager = boost::make_shared<PF::BrowserStreamManager>();
    const boost::shared_ptr<recording_handler> later = boost::make_shared<recording_handler>();
    boost::weak_ptr<fake_stream> watched;
    {
        const fake_stream_ptr stream = boost::make_shared<fake_stream>("http://h/", false);
        watched = stream;
        // Must come before the other observer is attached: the test needs the manager to see the
        // completion first and let go while another observer is still waiting for it.
        manager->retainStream(stream);
        stream->AttachObserver(later);  // observes after the manager
        // Without this the handler's own copy would keep the stream alive, and the checks below
        // would say nothing about the manager.
        later->onStreamDetached(nullptr, stream.get());
    }
    ASSERT_FALSE(watched.expired());  // the manager keeps it
    // The pointer from lock() lasts until the end of this statement, so the stream outlives the
    // dispatch and is destroyed right after it.
    watched.lock()->complete(true);
    // The manager let go inside the dispatch; the observer after it still ran on a live stream.
    EXPECT_TRUE(watched.expired());
    EXPECT_EQ(later->seen, (std::vector<std::string>{"completed", "destroyed"}));
}

TEST(simple_stream_helper, joins_blocks_in_order_and_keeps_every_copy_inside_its_block) {
    // In the first row the blocks hold 8 bytes: "abcde" takes 5, "fghij" is split 3 and 2, and
    // "klmnop" fills the last 6 of the second block. In the last row the dropped "ab" still counts
    // as arrived, so the join takes 4 bytes: "cd" and two zeros. Expected texts with zeros are
    // built with an explicit length, since a plain literal would end at the first one.
    struct join_case {
        const char* name;
        unsigned long block;
        std::vector<std::pair<std::string, int64_t>> events;
        std::string joined;
    } cases[] = {
        // two events larger than one block together, then one that fills the second block
        {"two blocks exactly", 8, {{"abcde", 0}, {"fghij", 5}, {"klmnop", 10}}, "abcdefghijklmnop"},
        {"one event over three blocks", 4, {{"0123456789", 0}}, "0123456789"},
        {"no data", 8, {}, ""},
        // an event that skips ahead makes every block before it (zero-filled); the join takes
        // only as many bytes as arrived
        {"gap", 4, {{"wxyz", 8}}, std::string(4, '\0')},
        {"out of order", 4, {{"efgh", 4}, {"abcd", 0}}, "abcdefgh"},
        {"negative position is dropped", 4, {{"ab", -2}, {"cd", 0}}, std::string("cd\0\0", 4)},
    };
    for (const join_case& c : cases) {
        completion done;
        // The block size is passed in so that a few bytes are enough to cross block borders.
        const boost::shared_ptr<PF::SimpleStreamHelper> helper =
            boost::make_shared<PF::SimpleStreamHelper>(done.callback(), c.block);
        const fake_stream_ptr stream = boost::make_shared<fake_stream>("http://h/", false);
        stream->AttachObserver(helper);
        for (const auto& e : c.events) stream->data(e.first, e.second);
        stream->complete(true);
        EXPECT_EQ(done.calls, 1) << c.name;
        EXPECT_TRUE(done.success) << c.name;
        EXPECT_EQ(done.text(), c.joined) << c.name;
        stream->complete(true);  // a second completion calls nothing
        EXPECT_EQ(done.calls, 1) << c.name;
    }
}

TEST(simple_stream_helper, a_failed_fetch_reports_what_arrived_without_data) {
    completion done;
    const boost::shared_ptr<PF::SimpleStreamHelper> helper =
        boost::make_shared<PF::SimpleStreamHelper>(done.callback(), 1024);
    const fake_stream_ptr stream = boost::make_shared<fake_stream>("http://h/", false);
    // Set so that the empty header map below comes from the failure and not from a stream without
    // headers.
    stream->setHeaders("Content-Type: text/plain\r\n");
    stream->AttachObserver(helper);
    // 5000 bytes need five blocks of 1024: four full ones make 4096 and the fifth holds 904. The
    // size is still reported in full when the data is withheld.
    stream->data(std::string(5000, 'x'), 0);
    stream->complete(false);
    EXPECT_EQ(done.calls, 1);
    EXPECT_FALSE(done.success);
    EXPECT_TRUE(done.headers.empty());
    EXPECT_FALSE(done.data);
    EXPECT_EQ(done.size, 5000u);
}

TEST(simple_stream_helper, parses_header_lines) {
    // The status line has no colon and the blank line no name, so neither yields an entry. A line
    // is split at its first colon, which keeps the port in Location, and spaces around the value
    // are cut.
    const PF::HeaderMap h = PF::SimpleStreamHelper::parse_http_headers(
        "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nX-Tag: one\r\nX-Tag:two \r\n"
        "Location: http://h:8080/x\r\n  \r\n");
    // Listed in the map's order, by name and not by arrival; the two X-Tag values are both kept,
    // in the order they came.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Content-Type", "text/html"},
        {"Location", "http://h:8080/x"},
        {"X-Tag", "one"},
        {"X-Tag", "two"}};
    const std::vector<std::pair<std::string, std::string>> parsed(h.begin(), h.end());
    EXPECT_EQ(parsed, expected);
    EXPECT_TRUE(PF::SimpleStreamHelper::parse_http_headers("").empty());
}

// A host whose browser opens fake streams, or refuses them.
class stream_host : public tirov_test::fake_host {
public:
    explicit stream_host(road calls) : fake_host(calls) {}
    static boost::shared_ptr<stream_host> make(road calls) {
        return boost::make_shared<stream_host>(calls);
    }

    // While set, _createStream answers with an empty pointer; it can be switched between requests.
    bool refuse = false;
    std::atomic<int> requests{0};
    std::vector<std::string> methods;
    // This is an owning pointer: it keeps the stream alive until a test resets it or a later
    // request replaces it.
    fake_stream_ptr last;  // the stream the browser runs; main thread

protected:
    PF::BrowserStreamPtr _createStream(const PF::BrowserStreamRequest& request) override {
        // Counted before the refusal, so a refused request leaves 1 while one turned away before
        // it reaches the browser leaves 0.
        ++requests;
        methods.push_back(request.method);
        if (refuse) return PF::BrowserStreamPtr();
        last = boost::make_shared<fake_stream>(request.uri.toString(true), request.seekable,
                                               request.bufferSize);
        // Attached before the stream is returned, so the sink is in place for the first event a
        // test sends.
        if (request.sink) last->AttachObserver(request.sink);
        return last;
    }
};

TEST(simple_stream_helper, an_empty_callback_opens_no_stream) {
    const boost::shared_ptr<stream_host> host = stream_host::make(stream_host::held);
    try {
        // The error has to come before the host is asked; the request count after the try block
        // proves it.
        PF::SimpleStreamHelper::AsyncGet(host, PF::URI("http://h/"), PF::HttpCallback());
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Invalid callback");
    }
    EXPECT_EQ(host->requests, 0);
}

TEST(browser_host_streams, a_callback_fetches_through_the_helper_and_a_sink_is_kept_until_done) {
    const boost::shared_ptr<stream_host> host = stream_host::make(stream_host::held);
    completion done;
    PF::BrowserStreamRequest request(PF::URI("http://h/a"), "GET");
    request.callback = done.callback();
    const PF::BrowserStreamPtr fetched = host->createStream(request, true);
    ASSERT_TRUE(fetched);
    // The caller gets the very stream the browser side made, not a wrapper, so events sent through
    // last reach the callback.
    EXPECT_EQ(fetched, host->last);
    host->last->setHeaders("Content-Length: 2\r\n");
    host->last->data("ok", 0);
    host->last->complete(true);
    EXPECT_EQ(done.text(), "ok");
    EXPECT_EQ(done.headers.count("Content-Length"), 1u);

    const boost::shared_ptr<recording_handler> sink = boost::make_shared<recording_handler>();
    // Held weakly, so that the test itself does not keep the stream alive.
    boost::weak_ptr<BrowserStream> kept =
        host->createPostStream("http://h/b", sink, "x=1", false, false, 4096);
    EXPECT_EQ(host->methods.back(), "POST");
    // The fake host's pointer is an owner too. It has to go, like the sink's copy, before the next
    // check can show that the host's table is what holds the stream.
    host->last.reset();
    sink->onStreamDetached(nullptr, kept.lock().get());  // the sink lets go of its copy
    ASSERT_FALSE(kept.expired());                        // the host's table keeps it
    // The temporary from lock() carries the stream through the dispatch and is gone before the
    // next line looks whether it expired.
    boost::static_pointer_cast<fake_stream>(kept.lock())->complete(true);
    EXPECT_TRUE(kept.expired());

    // Both ways of asking, by request and by address with a sink, pass the refusal on as an empty
    // pointer.
    host->refuse = true;
    EXPECT_FALSE(host->createStream(request, true));
    EXPECT_FALSE(host->createStream("http://h/c", sink));
}

TEST(synchronous_fetch, from_a_worker_returns_the_completion_arguments) {
    const boost::shared_ptr<stream_host> host = stream_host::make(stream_host::main_loop);
    PF::HttpStreamResponsePtr response;
    // The worker writes response by reference, so the variable is declared before it and read only
    // after finish() has succeeded.
    tirov_test::loop_worker worker(
        [&] { response = PF::SimpleStreamHelper::SynchronousGet(host, PF::URI("http://h/s")); });
    // The worker's request is carried out on this thread, so the loop must run until the stream
    // exists; blocking here instead would leave both threads waiting.
    ASSERT_TRUE(tirov_test::run_loop_until([&] { return host->last != nullptr; }));
    host->last->setHeaders("A: b\r\n");
    host->last->data("body", 0);
    host->last->complete(true);
    host->last.reset();
    ASSERT_TRUE(worker.finish());
    ASSERT_TRUE(response);
    EXPECT_TRUE(response->success);
    EXPECT_EQ(response->size, 4u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(response->data.get()), 4), "body");
    EXPECT_EQ(response->headers.count("A"), 1u);
    host->shutdown();
}

TEST(synchronous_fetch, never_hangs) {
    // On the main thread: refused at once, no stream opened.
    const boost::shared_ptr<stream_host> host = stream_host::make(stream_host::main_loop);
    EXPECT_FALSE(PF::SimpleStreamHelper::SynchronousGet(host, PF::URI("http://h/m")));
    EXPECT_EQ(host->requests, 0);

    // Refused by the browser: the worker answers once the main thread has made no stream.
    host->refuse = true;
    // Starts as a real response, so that finding it empty afterwards proves the worker stored the
    // refusal.
    PF::HttpStreamResponsePtr refused = boost::make_shared<PF::HttpStreamResponse>(
        true, PF::HeaderMap(), boost::shared_array<uint8_t>(), 0);
    {
        tirov_test::loop_worker worker(
            [&] { refused = PF::SimpleStreamHelper::SynchronousGet(host, PF::URI("http://h/r")); });
        ASSERT_TRUE(worker.finish(std::chrono::seconds(5)));
    }
    EXPECT_FALSE(refused);
    // The call on the main thread left the count at 0, so this one request is the worker's.
    EXPECT_EQ(host->requests, 1);

    // The host shuts down while the worker waits: the worker wakes with no response.
    host->refuse = false;
    PF::HttpStreamResponsePtr late = refused;
    // late already starts empty, so its value alone could not show that the call came back; this
    // flag does.
    std::atomic<bool> returned{false};
    tirov_test::loop_worker worker([&] {
        late = PF::SimpleStreamHelper::SynchronousGet(host, PF::URI("http://h/w"));
        returned = true;
    });
    // The refused request left last empty, so a stream here belongs to the waiting worker.
    ASSERT_TRUE(tirov_test::run_loop_until([&] { return host->last != nullptr; }));
    // A hold of the test's own, so the stream can still be completed after the host has shut down.
    const fake_stream_ptr stream = host->last;
    const auto start = std::chrono::steady_clock::now();
    host->shutdown();
    ASSERT_TRUE(worker.finish(std::chrono::seconds(5)));
    // The half second is far below the 5 seconds finish() allows, so it shows that the shutdown
    // itself woke the worker. It is checked just where timings can be relied on.
    if (tirov_test::timing_bounds_hold) {
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    }
    EXPECT_TRUE(returned);
    EXPECT_FALSE(late);
    // The browser still ends the stream later; the helper's callback finds no waiter.
    stream->complete(false);
    host->last.reset();
}

}  // namespace
