/*
 * Follows a stream from its request to its end and checks the events it sends, in three settings:
 * file URLs served by the project's host, HTTP from a loopback server, and a stream object whose
 * browser side the test plays itself. In the last one the test calls the entries in a browser's
 * order: NewStream, Write or StreamAsFile, DestroyStream, URLNotify. An event_log attached as
 * observer turns events into text lines to compare. A stream holds itself until the browser's end
 * and the URL notification have both come, so tests that wait for it to go keep just a weak
 * pointer.
 */
#include "NpapiCore/NpapiStream.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "NpapiCore/NpapiStreamEntries.h"
#include "PluginCore/DefaultBrowserStreamHandler.h"
#include "PluginCore/PluginEvents/StreamEvents.h"
#include "PluginCore/SimpleStreamHelper.h"
#include "bridge_fixture.h"
#include "support/http_server.h"
#include "support/main_loop.h"
#include "support/temp_dir.h"

namespace bridge_test {
namespace {

using PF::Npapi::NpapiStream;
using PF::Npapi::NpapiStreamPtr;
namespace entries = PF::Npapi::StreamEntries;

// Writes every stream event it sees as a line: "created", "opened", "failed", "data 0+1024 20%",
// "completed true", "destroyed". Holds no reference on the stream.
class event_log : public PF::PluginEventSink {
public:
    bool HandleEvent(PF::PluginEvent* event, PF::PluginEventSource*) override {
        if (event->is<PF::StreamCreatedEvent>()) lines.push_back("created");
        if (event->is<PF::StreamOpenedEvent>()) lines.push_back("opened");
        if (event->is<PF::StreamFailedOpenEvent>()) lines.push_back("failed");
        if (event->is<PF::StreamDestroyedEvent>()) lines.push_back("destroyed");
        if (PF::StreamCompletedEvent* e = dynamic_cast<PF::StreamCompletedEvent*>(event))
            lines.push_back(std::string("completed ") + (e->success ? "true" : "false"));
        if (PF::StreamDataArrivedEvent* e = dynamic_cast<PF::StreamDataArrivedEvent*>(event)) {
            // The cast cuts the fraction off: 1024 of 2500 bytes is 40.96 and is written as 40%.
            lines.push_back("data " + std::to_string(e->offset) + "+" + std::to_string(e->length) +
                            " " + std::to_string(static_cast<int>(e->progress)) + "%");
            // Appends in order of arrival and ignores the offset, so two separate ranges end up
            // side by side in bytes.
            bytes.append(static_cast<const char*>(e->data), e->length);
        }
        return false;
    }
    bool has(const std::string& line) const {
        for (const std::string& l : lines)
            if (l == line) return true;
        return false;
    }
    std::vector<std::string> lines;
    std::string bytes;
};

// Letters repeat every 26 bytes, so a chunk taken from a wrong offset differs unless it is off by
// a multiple of 26. Byte 1024 is 'k', as 1024 % 26 is 10.
std::string pattern(size_t size) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>('a' + i % 26);
    return data;
}

// Streams served by the project's host, over a page with the linked module.
class served_stream : public bridge_fixture {
protected:
    std::string file(const std::string& name, const std::string& content) {
        // The temporary file object closes at the end of this statement, so the content is written
        // out before the URL is handed out.
        std::ofstream(m_dir.file(name), std::ios::binary) << content;
        return "file://" + m_dir.file(name);
    }
    tirov_test::temp_dir m_dir;
};

TEST_F(served_stream, a_file_arrives_in_chunks_with_its_progress_and_completes) {
    const std::string url = file("data.bin", pattern(2500));
    const boost::shared_ptr<event_log> log = boost::make_shared<event_log>();
    // Kept weak: a strong pointer here would hold the stream alive, and the wait for expired()
    // below could not succeed.
    boost::weak_ptr<PF::BrowserStream> stream = host()->createStream(url, log, false);
    ASSERT_FALSE(stream.expired());
    // Once both the browser's end and its URL notification are in, the stream holds itself no
    // longer, the host's table has let go on completion, and it goes.
    ASSERT_TRUE(page().pump_until([&] { return stream.expired(); }));
    // 2048 of 2500 is 81.92, cut to 81%; the last chunk is the remaining 452 bytes.
    EXPECT_EQ(log->lines, (std::vector<std::string>{"created", "opened", "data 0+1024 40%",
                                                    "data 1024+1024 81%", "data 2048+452 100%",
                                                    "completed true", "destroyed"}));
    EXPECT_EQ(log->bytes, pattern(2500));
}

TEST_F(served_stream, ranges_of_a_seekable_file_and_closing_it) {
    const std::string url = file("seek.bin", pattern(1000));
    const boost::shared_ptr<event_log> log = boost::make_shared<event_log>();
    boost::weak_ptr<PF::BrowserStream> weak = host()->createStream(url, log, false, true);
    ASSERT_TRUE(page().pump_until([&] { return log->has("opened"); }));
    // From here a strong pointer is needed: the test still asks the object for its state after
    // close and after both ends have come, when nothing else need hold it.
    const PF::BrowserStreamPtr stream = weak.lock();
    ASSERT_TRUE(stream->isSeekable());
    // The second number is an exclusive end, so {200, 250} asks for 50 bytes and both ranges
    // together give the 150 awaited below.
    EXPECT_TRUE(stream->readRanges({{0, 100}, {200, 250}}));
    ASSERT_TRUE(page().pump_until([&] { return log->bytes.size() == 150; }));
    EXPECT_EQ(log->bytes, pattern(1000).substr(0, 100) + pattern(1000).substr(200, 50));
    EXPECT_TRUE(log->has("data 0+100 10%"));
    // Progress follows the end of the chunk within the file, not the amount received: 250 / 1000
    // is 25% although 150 bytes have come.
    EXPECT_TRUE(log->has("data 200+50 25%"));

    EXPECT_TRUE(stream->close());
    EXPECT_EQ(log->lines.back(), "completed true");
    EXPECT_FALSE(stream->isOpen());
    EXPECT_FALSE(stream->readRange(0, 10));  // closed
    const NpapiStream* object = static_cast<NpapiStream*>(stream.get());
    EXPECT_TRUE(object->isDestroyed());
    // The browser's end of it and its URL notification find nothing left to do.
    ASSERT_TRUE(page().pump_until([&] { return object->isNotified(); }));
    EXPECT_FALSE(object->isSelfHeld());
}

TEST_F(served_stream, a_missing_file_only_notifies_and_the_stream_goes) {
    const boost::shared_ptr<event_log> log = boost::make_shared<event_log>();
    boost::weak_ptr<PF::BrowserStream> stream =
        host()->createStream("file://" + m_dir.file("absent.bin"), log);
    ASSERT_TRUE(page().pump_until([&] { return stream.expired(); }));
    // The browser opened no stream, so neither "opened" nor "failed" is logged; the URL
    // notification alone completes it as unsuccessful.
    EXPECT_EQ(log->lines, (std::vector<std::string>{"created", "completed false", "destroyed"}));
}

TEST_F(served_stream, a_whole_fetch_through_the_helper) {
    const std::string url = file("whole.txt", "Hello, stream");
    int calls = 0;
    std::string body;
    // The callback writes to locals by reference, so the test must not leave before it has run.
    // Waiting on calls rather than on body ends the wait on failure too.
    const PF::SimpleStreamHelperPtr helper = PF::SimpleStreamHelper::AsyncGet(
        host(), PF::URI(url),
        [&](bool ok, const PF::HeaderMap&, const boost::shared_array<uint8_t>& data,
            unsigned long size) {
            ++calls;
            if (ok) body.assign(reinterpret_cast<const char*>(data.get()), size);
        });
    ASSERT_TRUE(helper);
    ASSERT_TRUE(page().pump_until([&] { return calls == 1; }));
    EXPECT_EQ(body, "Hello, stream");
}

TEST_F(served_stream, an_instance_that_goes_ends_its_streams) {
    const std::string url = file("open.bin", pattern(10));
    const boost::shared_ptr<event_log> log = boost::make_shared<event_log>();
    // Seekable, so no data is sent until a range is asked for, and the stream is still open when
    // the test body ends.
    boost::weak_ptr<PF::BrowserStream> stream = host()->createStream(url, log, false, true);
    ASSERT_TRUE(page().pump_until([&] { return log->has("opened"); }));
    // TearDown destroys the instance with the seekable stream still open; the stream completes
    // unsuccessfully and goes, and the host reports no leak.
    (void)stream;
}

TEST(served_http_stream, a_worker_fetches_synchronously_from_the_loopback_server) {
    tirov_test::http_server server;
    page_run page;
    PF::Npapi::NpapiBrowserHostPtr host = page.instance().host;
    PF::HttpStreamResponsePtr response;
    // The worker writes response by reference; read it after finish() has returned, not before.
    tirov_test::loop_worker worker([&] {
        response =
            PF::SimpleStreamHelper::SynchronousGet(host, PF::URI(server.url("/x?body=pong")));
    });
    ASSERT_TRUE(worker.finish());
    ASSERT_TRUE(response);
    EXPECT_TRUE(response->success);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(response->data.get()), response->size),
              "pong");
    EXPECT_EQ(response->headers.count("Content-Length"), 1u);

    // A POST carries its form's type, its length and its data.
    tirov_test::loop_worker posting([&] {
        response =
            PF::SimpleStreamHelper::SynchronousPost(host, PF::URI(server.url("/form")), "a=1&b=2");
    });
    ASSERT_TRUE(posting.finish());
    ASSERT_TRUE(response);
    EXPECT_TRUE(response->success);
    // The earlier GET is request 0, so the POST is waited for as the second and read at index 1.
    const std::vector<tirov_test::recorded_request> requests = server.wait_for_requests(2);
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].body, "a=1&b=2");
    EXPECT_EQ(requests[1].header("Content-Type"),
              boost::optional<std::string>("application/x-www-form-urlencoded"));

    // An error status only notifies: the response reports the failure.
    tirov_test::loop_worker failing([&] {
        response =
            PF::SimpleStreamHelper::SynchronousGet(host, PF::URI(server.url("/x?status=404")));
    });
    ASSERT_TRUE(failing.finish());
    ASSERT_TRUE(response);
    EXPECT_FALSE(response->success);
    // A URL the browser does not serve is refused at once.
    tirov_test::loop_worker refused([&] {
        response = PF::SimpleStreamHelper::SynchronousGet(host, PF::URI("http://192.0.2.1/"));
    });
    ASSERT_TRUE(refused.finish());
    EXPECT_FALSE(response);
    response.reset();
    host.reset();
    EXPECT_EQ(page.finish(), 0) << page.output();
}

// The stream object against a browser table of the test's own.
class stream_object : public bridge_fixture {
protected:
    stream_object() {
        // Starts from a copy of the page's table so the other entries keep working, then replaces
        // the two calls whose use is checked. This must happen before make() builds a host from
        // the table.
        table = page().browser();
        table.requestread = &stream_object::request_read;
        table.destroystream = &stream_object::destroy_stream;
        // The records are static because the table takes plain functions with no object; they
        // outlive a test, so each fixture clears them first.
        s_ranges.clear();
        s_destroyed.clear();
    }
    void TearDown() override {
        // The extra host is shut down before the base fixture takes down the page whose browser
        // functions it borrows.
        if (m_other) m_other->shutdown();
        m_other.reset();
        bridge_fixture::TearDown();
    }
    NpapiStreamPtr make(bool seekable, unsigned long bufferSize = 131072) {
        if (!m_other) m_other = other_host(table);
        const NpapiStreamPtr stream =
            boost::make_shared<NpapiStream>("http://h/s", false, seekable, bufferSize, m_other);
        stream->setCreated();
        return stream;
    }
    // Connects the object as NPP_NewStream does for a request the plug-in made.
    NPError open(const NpapiStreamPtr& stream, NPBool seekable, uint16_t* type,
                 uint32_t length = 0) {
        np.url = "http://h/s";
        np.end = length;
        // The stream's address travels as notify data, which is how NewStream finds the object;
        // URLNotify later gets the same pointer. A raw pointer counts as no reference, so the
        // stream must still be alive then.
        np.notifyData = stream.get();
        // Reset for each stream because np is shared by the whole fixture; one stream can be open
        // at a time.
        np.pdata = nullptr;
        return entries::NewStream(*m_other, nullptr, const_cast<char*>("text/plain"), &np, seekable,
                                  type);
    }

    static NPError request_read(NPStream*, NPByteRange* ranges) {
        // Copies the list to text at once and in link order, as the nodes belong to the caller.
        for (NPByteRange* r = ranges; r; r = r->next)
            s_ranges.push_back(std::to_string(r->offset) + "+" + std::to_string(r->length));
        return NPERR_NO_ERROR;
    }
    static NPError destroy_stream(NPP, NPStream* stream, NPReason reason) {
        // Notes whether pdata was already cleared at the moment of the call, which tells the order
        // in which the stream lets go and asks the browser.
        s_destroyed.push_back(std::to_string(reason) + (stream->pdata ? " pdata" : " cleared"));
        return NPERR_NO_ERROR;
    }

    NPNetscapeFuncs table;
    NPStream np{};
    PF::Npapi::NpapiBrowserHostPtr m_other;
    static std::vector<std::string> s_ranges;
    static std::vector<std::string> s_destroyed;
};
std::vector<std::string> stream_object::s_ranges;
std::vector<std::string> stream_object::s_destroyed;

TEST_F(stream_object, open_picks_the_stream_type_or_refuses_a_seek_it_cannot_have) {
    struct open_case {
        // requested is the plug-in's wish to seek, server the browser's word that it can. A wish
        // the browser cannot meet is refused, leaving type at its initial 0 and no NPStream
        // attached.
        bool requested, cached;
        NPBool server;
        NPError answer;
        uint16_t type;
        const char* last;
    } cases[] = {
        {false, false, false, NPERR_NO_ERROR, NP_NORMAL, "opened"},
        {false, true, false, NPERR_NO_ERROR, NP_ASFILE, "opened"},
        {true, false, true, NPERR_NO_ERROR, NP_SEEK, "opened"},
        {true, false, false, NPERR_STREAM_NOT_SEEKABLE, 0, "failed"},
    };
    for (const open_case& c : cases) {
        const NpapiStreamPtr stream = make(c.requested);
        stream->setCached(c.cached);
        const boost::shared_ptr<event_log> log = boost::make_shared<event_log>();
        stream->AttachObserver(log);
        uint16_t type = 0;
        EXPECT_EQ(open(stream, c.server, &type), c.answer);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(log->lines.back(), c.last);
        EXPECT_EQ(stream->getStream() != nullptr, c.answer == NPERR_NO_ERROR);
        entries::DestroyStream(&np, NPRES_DONE);
        entries::URLNotify("http://h/s", NPRES_DONE, stream.get());
        EXPECT_FALSE(stream->isSelfHeld());
    }
}

TEST_F(stream_object, data_is_capped_at_the_buffer_and_progress_never_overflows) {
    // Buffer 100 is the most one Write takes: of 250 offered bytes it accepts 100 and returns that
    // count.
    const NpapiStreamPtr stream = make(false, 100);
    const boost::shared_ptr<event_log> log = boost::make_shared<event_log>();
    stream->AttachObserver(log);
    uint16_t type = 0;
    ASSERT_EQ(open(stream, false, &type, 1000), NPERR_NO_ERROR);
    char buffer[300] = {};
    struct write_case {
        int32_t offset, length, taken;
        const char* event;
    } cases[] = {
        {400, 100, 100, "data 400+100 50%"},
        {0, 250, 100, "data 0+100 25%"},  // the rest is offered again
        {0, 0, 0, nullptr},
        {0, -5, 0, nullptr},  // a negative length counts as 0
    };
    for (const write_case& c : cases) {
        log->lines.clear();
        EXPECT_EQ(entries::Write(&np, c.offset, c.length, buffer), c.taken) << c.length;
        if (c.event) {
            ASSERT_EQ(log->lines.size(), 1u);
            EXPECT_EQ(log->lines[0], c.event);
        } else {
            EXPECT_TRUE(log->lines.empty());
        }
    }
    // Offset and length add up past 32 bits: the progress stays right.
    stream->setLength(4000000000ul);
    log->lines.clear();
    // 2147483647 + 100 would not fit a signed 32-bit integer. Out of 4000000000 it is 53.68, cut
    // to 53%.
    entries::Write(&np, std::numeric_limits<int32_t>::max(), 100, buffer);
    EXPECT_EQ(log->lines.at(0), "data 2147483647+100 53%");
    EXPECT_EQ(entries::WriteReady(&np), 100);
    entries::DestroyStream(&np, NPRES_DONE);
    EXPECT_EQ(entries::Write(&np, 0, 10, buffer), -1);  // no object any more
    entries::URLNotify("http://h/s", NPRES_DONE, stream.get());
}

TEST_F(stream_object, ranges_go_to_the_browser_in_order) {
    const NpapiStreamPtr stream = make(true);
    uint16_t type = 0;
    ASSERT_EQ(open(stream, true, &type), NPERR_NO_ERROR);
    // An empty list succeeds without a call to the browser.
    EXPECT_TRUE(stream->readRanges({}));
    EXPECT_TRUE(s_ranges.empty());
    EXPECT_TRUE(stream->readRanges({{0, 100}, {200, 250}}));
    EXPECT_EQ(s_ranges, (std::vector<std::string>{"0+100", "200+50"}));
    // Refused before the browser is asked, since s_ranges stays at two; an unsigned 200 - 300
    // would wrap to a huge length.
    EXPECT_FALSE(stream->readRange(300, 200));  // ends before it starts
    EXPECT_EQ(s_ranges.size(), 2u);
    // A seekable stream that succeeded stays usable; a failure completes it.
    stream->signalCompleted(true);
    EXPECT_FALSE(stream->isCompleted());
    stream->close();
    entries::URLNotify("http://h/s", NPRES_DONE, stream.get());
}

TEST_F(stream_object, close_ends_the_stream_once_and_the_self_hold_goes_when_both_sides_are_done) {
    const NpapiStreamPtr stream = make(false);
    const boost::shared_ptr<event_log> log = boost::make_shared<event_log>();
    stream->AttachObserver(log);
    uint16_t type = 0;
    ASSERT_EQ(open(stream, false, &type), NPERR_NO_ERROR);
    EXPECT_TRUE(stream->close());
    // The browser was asked with reason 2, after the stream forgot the object.
    EXPECT_EQ(s_destroyed, (std::vector<std::string>{"2 cleared"}));
    EXPECT_EQ(log->lines.back(), "completed true");
    EXPECT_FALSE(stream->getStream());
    EXPECT_TRUE(stream->isDestroyed());
    EXPECT_TRUE(stream->isSelfHeld());  // the URL notification is still to come
    EXPECT_FALSE(stream->close());
    EXPECT_EQ(entries::DestroyStream(&np, NPRES_USER_BREAK), NPERR_NO_ERROR);  // finds nothing
    entries::URLNotify("http://h/s", NPRES_USER_BREAK, stream.get());
    // The late notification still reports its own reason: NPRES_USER_BREAK is logged as an
    // unsuccessful completion after the successful one.
    EXPECT_EQ(log->lines.back(), "completed false");
    EXPECT_FALSE(stream->isSelfHeld());
}

// One end alone must not free the stream, because the browser may still call with its pointer for
// the other.
TEST_F(stream_object, the_self_hold_needs_both_ends_in_either_order) {
    for (int order = 0; order < 2; ++order) {
        const NpapiStreamPtr stream = make(false);
        if (order == 0)
            stream->setDestroyed();
        else
            stream->setNotified();
        EXPECT_TRUE(stream->isSelfHeld());
        if (order == 0)
            stream->setNotified();
        else
            stream->setDestroyed();
        EXPECT_FALSE(stream->isSelfHeld());
    }
    // A request that fails before the browser opens a stream: its notification is the end.
    const NpapiStreamPtr failed = make(false);
    // NewStream never ran, so no DestroyStream will follow; here the notification alone must
    // release the self-hold, or the stream would keep itself alive.
    entries::URLNotify("http://h/s", NPRES_NETWORK_ERR, failed.get());
    EXPECT_TRUE(failed->isCompleted());
    EXPECT_FALSE(failed->isSelfHeld());
    entries::URLNotify("http://h/s", NPRES_DONE, nullptr);  // nothing to do
}

TEST_F(stream_object, a_file_name_is_utf8_or_else_bytes) {
    const NpapiStreamPtr stream = make(false);
    stream->setCached(true);
    uint16_t type = 0;
    ASSERT_EQ(open(stream, false, &type), NPERR_NO_ERROR);
    // The second and third rows give the same name: C3 A9 is UTF-8 for U+00E9, while a lone E9 is
    // not valid UTF-8 there, so each byte becomes the character of the same number.
    struct name_case {
        const char* bytes;
        std::wstring name;
    } cases[] = {
        {"/tmp/a.bin", L"/tmp/a.bin"},
        {"/tmp/\xc3\xa9t\xc3\xa9", L"/tmp/\u00e9t\u00e9"},
        {"/tmp/\xe9t\xe9", std::wstring(L"/tmp/") + wchar_t(0xe9) + L"t" + wchar_t(0xe9)},
    };
    for (const name_case& c : cases) {
        entries::StreamAsFile(&np, c.bytes);
        EXPECT_EQ(stream->getCacheFilename(), c.name) << c.bytes;
    }
    stream->close();
    entries::URLNotify("http://h/s", NPRES_DONE, stream.get());
}

}  // namespace
}  // namespace bridge_test
