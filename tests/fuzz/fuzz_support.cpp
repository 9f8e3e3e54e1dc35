/*
 * Gives fuzz targets a silenced process, a scratch directory that lasts as long as the process,
 * and file writing that aborts on failure.
 */
#include "fuzz_support.h"

#include <boost/filesystem.hpp>
#include <fstream>

#include "PluginAuto/log4cplus/Log.h"
#include "support/fake_factory.h"

namespace tirov_fuzz {

void quiet() {
    tirov_test::fake_factory::get().m_level = PF::Log::LogLevel_Error;
    tirov_test::fake_factory::get().m_methods.clear();  // the null destination
    PF::Log::initLogging();
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
}

namespace {
struct scratch {
    scratch() {
        namespace fs = boost::filesystem;
        // A random name keeps parallel processes apart.
        path = (fs::temp_directory_path() / fs::unique_path("tirov-fuzz-%%%%%%%%")).string();
        fs::create_directory(path);
    }
    ~scratch() {
        // Taking an error code keeps a failed removal from throwing out of the destructor.
        boost::system::error_code ignored;
        boost::filesystem::remove_all(path, ignored);
    }
    std::string path;
};
}  // namespace

const std::string& scratch_dir() {
    // Created on the first call, removed at normal exit.
    static const scratch dir;
    return dir.path;
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing brings out a failed open or write here.
    if (!out.flush()) std::abort();
}

}  // namespace tirov_fuzz
