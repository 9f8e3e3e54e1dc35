#pragma once

namespace tirov {

// An open file descriptor, closed with the object. Move-only; any thread, one at a time.
class file_descriptor {
public:
    explicit file_descriptor(int fd = -1) : m_fd(fd) {}
    ~file_descriptor();
    file_descriptor(const file_descriptor&) = delete;
    file_descriptor& operator=(const file_descriptor&) = delete;
    file_descriptor(file_descriptor&& other) noexcept;
    file_descriptor& operator=(file_descriptor&& other) noexcept;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    // Closes now and tells whether the close succeeded (a late write error shows here).
    bool close();

private:
    int m_fd;
};

}  // namespace tirov
