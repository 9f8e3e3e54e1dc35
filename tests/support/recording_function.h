#pragma once

#include <gtest/gtest.h>

#include <boost/chrono/duration.hpp>
#include <boost/make_shared.hpp>
#include <boost/thread/mutex.hpp>
#include <functional>
#include <stdexcept>
#include <vector>

#include "core/common/function.h"
#include "support/wait_until.h"

namespace tirov_test {

// A page callback that records each argument list; safe to call from any thread, the audio
// thread among them.
class recording_function : public tirov::function {
public:
    typedef boost::shared_ptr<recording_function> ptr;
    // Runs after a call is recorded, on the caller's thread; what it throws reaches the caller.
    typedef std::function<void(const PF::VariantList&)> hook;

    explicit recording_function(hook on_call = hook()) : m_on_call(on_call) {}
    static ptr make(hook on_call = hook()) {
        return boost::make_shared<recording_function>(on_call);
    }

    PF::variant invoke(const PF::VariantList& args) override {
        invoke_async(args);
        return PF::variant();
    }
    void invoke_async(const PF::VariantList& args) override {
        {
            boost::mutex::scoped_lock lock(m_mutex);
            if (m_fail) throw std::runtime_error("page gone");
            m_calls.push_back(args);
        }
        if (m_on_call) m_on_call(args);
    }

    std::vector<PF::VariantList> calls() const {
        boost::mutex::scoped_lock lock(m_mutex);
        return m_calls;
    }
    // Whether `n` calls have arrived within `limit`; says how many did when they have not.
    testing::AssertionResult wait_for_calls(
        std::size_t n = 1,
        boost::chrono::milliseconds limit = boost::chrono::milliseconds(10000)) const {
        if (wait_until([this, n] { return calls().size() >= n; }, limit))
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "only " << calls().size() << " of " << n
                                           << " calls came within " << limit.count() << " ms";
    }
    // The first argument of every call, which must be an int.
    std::vector<int> levels() const {
        std::vector<int> out;
        for (const PF::VariantList& call : calls()) out.push_back(call.at(0).cast<int>());
        return out;
    }
    // Every later call throws, as a callback into a page that has gone does; it is not recorded.
    void fail_from_now() {
        boost::mutex::scoped_lock lock(m_mutex);
        m_fail = true;
    }

private:
    hook m_on_call;
    mutable boost::mutex m_mutex;
    std::vector<PF::VariantList> m_calls;
    bool m_fail = false;
};

}  // namespace tirov_test
