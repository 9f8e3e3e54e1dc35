// Calls from worker threads to the browser's main thread, on an idle GLib main loop run by this
// program's main thread, each beside the bare run loop (one GLib idle source per call) as the
// reference:
//   latency  a worker queues one call, waits until it has run, pauses so the loop is idle
//            again, and repeats; median and 99th percentile. Through the browser host
//            (ScheduleOnMainThread: the call manager and the main-thread queue, as the NPAPI
//            host sends them), through the main-thread queue alone, and the bare run loop;
//   sync     a worker's synchronous call (CallOnMainThread) on an idle loop, from the call to
//            its result; beside a bare post answered through a condition variable;
//   burst    8 threads make 100,000 asynchronous calls at once; all must arrive once, each
//            thread's in order; time from the start to the last call run, median of the rounds.
//
//   main_thread_bench [latency samples per road] [burst rounds]

#include <algorithm>
#include <atomic>
#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "PluginCore/Mac/OneShotManager.h"
#include "ScriptingCore/AsyncCallManager.h"
#include "ScriptingCore/BrowserHost.h"
#include "runloop/run_loop.h"

namespace {

using PF::AsyncCallManager;
using PF::OneShotManager;
using tirov::platform::run_loop;
typedef std::chrono::steady_clock clock_type;

const std::chrono::milliseconds limit(60000);
char instance;  // the handle of the one plug-in instance

// The ways a call reaches the main thread.
typedef std::function<void(void (*)(void*), void*)> road;

void through_queue(void (*function)(void*), void* data) {
    OneShotManager::getInstance().npp_scheduleAsyncCallback(&instance, function, data);
}

void through_bare_loop(void (*function)(void*), void* data) {
    run_loop::post([function, data] { function(data); });
}

// The browser host as the NPAPI host is to the rest of the plug-in: its calls go to the
// main-thread queue; the page side is not used here.
class bench_host : public PF::BrowserHost {
public:
    void* getContextID() const override { return &instance; }
    PF::DOM::DocumentPtr getDOMDocument() override { return PF::DOM::DocumentPtr(); }
    PF::DOM::WindowPtr getDOMWindow() override { return PF::DOM::WindowPtr(); }
    PF::DOM::ElementPtr getDOMElement() override { return PF::DOM::ElementPtr(); }
    PF::JSObjectPtr getDOMWindowObject() override { return PF::JSObjectPtr(); }
    void evaluateJavaScript(const std::string&) override {}
    using PF::BrowserHost::evaluateJavaScript;
    void DoDeferredRelease() override {}
    bool DetectProxySettings(std::map<std::string, std::string>&, const std::string&) override {
        return false;
    }

protected:
    bool _scheduleAsyncCall(void (*function)(void*), void* data) const override {
        if (isShutDown()) return false;
        through_queue(function, data);
        return true;
    }
    PF::BrowserStreamPtr _createStream(const PF::BrowserStreamRequest&) override {
        return PF::BrowserStreamPtr();
    }
    PF::BrowserStreamPtr _createUnsolicitedStream(const PF::BrowserStreamRequest&) override {
        return PF::BrowserStreamPtr();
    }
};

boost::shared_ptr<bench_host> host;                   // made on the main thread by main()
const boost::shared_ptr<int> kept_alive(new int(0));  // what the host's calls keep alive

void through_host(void (*function)(void*), void* data) {
    host->ScheduleOnMainThread(kept_alive, boost::bind(function, data));
}

// ---- latency ----

struct sample {
    clock_type::time_point sent;
    double latency_us = 0;
    bool done = false;
    std::mutex* mutex;
    std::condition_variable* arrived;
};

void on_sample(void* data) {
    sample* s = static_cast<sample*>(data);
    const clock_type::time_point now = clock_type::now();
    std::lock_guard<std::mutex> lock(*s->mutex);
    s->latency_us = std::chrono::duration<double, std::micro>(now - s->sent).count();
    s->done = true;
    s->arrived->notify_one();
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

// A worker's pause between two samples, long enough for the loop to fall idle again.
void idle_pause(int sample) {
    std::this_thread::sleep_for(std::chrono::microseconds(200 + sample % 7 * 50));
}

// The roads by turns, sample by sample, so a drift of the machine meets them alike.
void measure_latency(int samples) {
    const road roads[] = {through_host, through_queue, through_bare_loop};
    const int road_count = 3;
    std::vector<double> latencies[road_count];
    std::mutex mutex;
    std::condition_variable arrived;
    bool finished = false;

    std::thread worker([&] {
        for (int i = 0; i < road_count * samples; ++i) {
            idle_pause(i);
            sample s;
            s.mutex = &mutex;
            s.arrived = &arrived;
            s.sent = clock_type::now();
            roads[i % road_count](&on_sample, &s);
            std::unique_lock<std::mutex> lock(mutex);
            arrived.wait(lock, [&] { return s.done; });
            latencies[i % road_count].push_back(s.latency_us);
        }
        run_loop::post([&] { finished = true; });
    });
    const bool ok = run_loop::run_until([&] { return finished; }, limit);
    worker.join();
    if (!ok) {
        std::printf("latency: did not finish\n");
        std::exit(1);
    }
    std::printf("latency, worker to call on an idle loop (%d samples each)\n", samples);
    const char* names[] = {"browser host", "main-thread queue", "bare run loop (reference)"};
    for (int r = 0; r < road_count; ++r)
        std::printf("  %-28s median %7.1f us   p99 %7.1f us   max %8.1f us\n", names[r],
                    percentile(latencies[r], 0.5), percentile(latencies[r], 0.99),
                    percentile(latencies[r], 1.0));
}

// ---- synchronous round trip ----

// The host's CallOnMainThread beside the least a synchronous call needs: a bare post whose task
// answers through a condition variable. Alternating, sample by sample.
void measure_sync(int samples) {
    std::vector<double> round_trips[2];
    bool finished = false;
    bool answers_right = true;
    std::thread worker([&] {
        std::mutex mutex;
        std::condition_variable answered;
        for (int i = 0; i < 2 * samples; ++i) {
            idle_pause(i);
            const clock_type::time_point start = clock_type::now();
            int answer = 0;
            if (i % 2 == 0) {
                answer = host->CallOnMainThread([i] { return i; });
            } else {
                bool done = false;
                run_loop::post([&, i] {
                    std::lock_guard<std::mutex> lock(mutex);
                    answer = i;
                    done = true;
                    answered.notify_one();
                });
                std::unique_lock<std::mutex> lock(mutex);
                answered.wait(lock, [&] { return done; });
            }
            round_trips[i % 2].push_back(
                std::chrono::duration<double, std::micro>(clock_type::now() - start).count());
            answers_right = answers_right && answer == i;
        }
        run_loop::post([&] { finished = true; });
    });
    const bool ok = run_loop::run_until([&] { return finished; }, limit);
    worker.join();
    if (!ok || !answers_right) {
        std::printf("sync: did not finish or a wrong answer came back\n");
        std::exit(1);
    }
    std::printf("sync round trip, worker to result on an idle loop (%d samples each)\n", samples);
    const char* names[] = {"CallOnMainThread", "bare post + wait (reference)"};
    for (int r = 0; r < 2; ++r)
        std::printf("  %-28s median %7.1f us   p99 %7.1f us   max %8.1f us\n", names[r],
                    percentile(round_trips[r], 0.5), percentile(round_trips[r], 0.99),
                    percentile(round_trips[r], 1.0));
}

// ---- burst ----

const int burst_threads = 8;
const int burst_per_thread = 12500;

struct burst_call {
    int thread, index;
    struct burst* owner;
};

struct burst {
    std::vector<std::vector<int>> arrived = std::vector<std::vector<int>>(burst_threads);
    int delivered = 0;  // main thread only
    clock_type::time_point last;
};

void on_burst_call(void* data) {
    burst_call* c = static_cast<burst_call*>(data);
    c->owner->arrived[c->thread].push_back(c->index);
    ++c->owner->delivered;
    c->owner->last = clock_type::now();
}

// One round: the threads start together; answers the milliseconds to the last call, or -1
// when a call was lost, ran twice or ran out of its thread's order.
double burst_round(const road& send) {
    burst b;
    std::vector<std::vector<burst_call>> calls(burst_threads);
    for (int t = 0; t < burst_threads; ++t)
        for (int i = 0; i < burst_per_thread; ++i) calls[t].push_back({t, i, &b});

    std::atomic<bool> go(false);
    std::vector<std::thread> threads;
    for (int t = 0; t < burst_threads; ++t)
        threads.emplace_back([&, t] {
            while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
            for (burst_call& c : calls[t]) send(&on_burst_call, &c);
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // all threads waiting
    const clock_type::time_point start = clock_type::now();
    go.store(true, std::memory_order_release);
    const int total = burst_threads * burst_per_thread;
    const bool ok = run_loop::run_until([&] { return b.delivered >= total; }, limit);
    for (std::thread& t : threads) t.join();
    run_loop::run_until([] { return false; }, std::chrono::milliseconds(20));  // any extra

    if (!ok || b.delivered != total) return -1;
    for (int t = 0; t < burst_threads; ++t)
        for (int i = 0; i < burst_per_thread; ++i)
            if (b.arrived[t][i] != i) return -1;
    return std::chrono::duration<double, std::milli>(b.last - start).count();
}

void measure_burst(int rounds) {
    const boost::shared_ptr<AsyncCallManager> manager = boost::make_shared<AsyncCallManager>();
    const AsyncCallManager::Scheduler to_queue = [](AsyncCallManager::Function f, void* data) {
        through_queue(f, data);
        return true;
    };
    const road roads[] = {
        through_host,
        [&](void (*f)(void*), void* data) { manager->scheduleCall(f, data, to_queue); },
        through_queue,
        through_bare_loop,
    };
    const char* names[] = {"browser host", "call manager + queue", "main-thread queue alone",
                           "bare run loop (reference)"};
    const int road_count = 4;
    std::vector<double> times[road_count];
    std::uint64_t requests[road_count] = {0, 0, 0, 0};
    for (int round = 0; round < rounds; ++round)
        for (int r = 0; r < road_count; ++r) {
            const std::uint64_t before = OneShotManager::getInstance().performRequests();
            const double ms = burst_round(roads[r]);
            requests[r] += OneShotManager::getInstance().performRequests() - before;
            if (ms < 0) {
                std::printf("burst through the %s: a call was lost, repeated or out of order\n",
                            names[r]);
                std::exit(1);
            }
            times[r].push_back(ms);
        }
    manager->shutdown();
    std::printf(
        "burst, %d calls from %d threads, all delivered once in each thread's order "
        "(%d rounds)\n",
        burst_threads * burst_per_thread, burst_threads, rounds);
    for (int r = 0; r < road_count; ++r) {
        std::printf("  %-28s median %7.1f ms   min %7.1f ms   max %7.1f ms", names[r],
                    percentile(times[r], 0.5), percentile(times[r], 0), percentile(times[r], 1));
        if (r < road_count - 1)
            std::printf("   %.1f run-loop requests per round",
                        static_cast<double>(requests[r]) / rounds);
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int samples = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    OneShotManager::getInstance().npp_register(&instance);
    host = boost::make_shared<bench_host>();
    measure_latency(samples > 0 ? samples : 1);
    measure_sync(samples > 0 ? samples : 1);
    measure_burst(rounds > 0 ? rounds : 1);
    host->shutdown();
    host.reset();
    OneShotManager::getInstance().npp_unregister(&instance);
    return 0;
}
