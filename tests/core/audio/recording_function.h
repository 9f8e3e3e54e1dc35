#pragma once

#include <boost/make_shared.hpp>
#include <boost/thread/mutex.hpp>
#include <stdexcept>
#include <vector>

#include "core/common/function.h"

namespace tirov_test {

// A page callback that records each argument list; safe to call from the audio thread.
class recording_function : public tirov::function {
public:
    typedef boost::shared_ptr<recording_function> ptr;

    static ptr make() { return boost::make_shared<recording_function>(); }

    PF::variant invoke(const PF::VariantList& args) override {
        invoke_async(args);
        return PF::variant();
    }
    void invoke_async(const PF::VariantList& args) override {
        boost::mutex::scoped_lock lock(m_mutex);
        if (m_fail) throw std::runtime_error("page gone");
        m_calls.push_back(args);
    }

    std::vector<PF::VariantList> calls() const {
        boost::mutex::scoped_lock lock(m_mutex);
        return m_calls;
    }
    // The first argument of every call, which must be an int.
    std::vector<int> levels() const {
        std::vector<int> out;
        for (const PF::VariantList& call : calls()) out.push_back(call.at(0).cast<int>());
        return out;
    }
    void fail_from_now() {
        boost::mutex::scoped_lock lock(m_mutex);
        m_fail = true;
    }

private:
    mutable boost::mutex m_mutex;
    std::vector<PF::VariantList> m_calls;
    bool m_fail = false;
};

}  // namespace tirov_test
