/*
 * Makes a randomly named folder on construction and deletes its tree on destruction.
 */
#include "support/temp_dir.h"

#include <boost/filesystem.hpp>

namespace tirov_test {

temp_dir::temp_dir() {
    namespace fs = boost::filesystem;
    const fs::path p = fs::temp_directory_path() / fs::unique_path("tirov-test-%%%%-%%%%-%%%%");
    fs::create_directories(p);
    m_path = p.string();
}

temp_dir::~temp_dir() {
    // A failed removal is dropped, since an exception leaving a destructor ends the process.
    boost::system::error_code ignored;
    boost::filesystem::remove_all(m_path, ignored);
}

std::string temp_dir::file(const std::string& name) const { return m_path + "/" + name; }

}  // namespace tirov_test
