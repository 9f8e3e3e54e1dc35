#pragma once

#include <boost/shared_ptr.hpp>
#include <functional>
#include <string>
#include <vector>

namespace tirov {

// A byte buffer that carries encoded audio to files and uploads, and a server's answer back.
// The data is always followed by one NUL byte that is not part of it, so a buffer that holds
// text reads as a C string. Mutating operations return the buffer for chaining.
// No lock: one thread uses a buffer at a time.
class binary {
public:
    typedef boost::shared_ptr<binary> ptr;

    explicit binary(unsigned long n = 0, char fill = 0);
    binary(const char* p, unsigned long len);
    binary(const binary& other) = default;
    binary& operator=(const binary& other) = default;
    ~binary() = default;

    binary& assign(const binary& other);
    binary& assign(const char* p, unsigned long len);

    unsigned long size() const { return static_cast<unsigned long>(m_data.size() - 1); }
    // The first data byte; the NUL when the buffer is empty.
    char* str() { return m_data.data(); }
    // The first data byte; null when the buffer is empty.
    const char* str() const { return size() == 0 ? nullptr : m_data.data(); }

    binary& resize(unsigned long n, char fill = 0);
    // Room for n data bytes and the NUL; when smaller, the data moves to exactly n + 1 bytes.
    binary& reserve(unsigned long n);

    binary& push(const char* p, unsigned long len);
    binary& push(const binary& other);
    binary& unshift(const char* p, unsigned long len);
    binary& unshift(const binary& other);
    // Removes up to n bytes from the front / from the end.
    binary& shift(unsigned long n);
    binary& pop(unsigned long n);

    // Copies len bytes to offset. Past the end, grow extends the data (the gap is zero bytes);
    // without grow the copy is cut at the end. A length that would pass the largest one a
    // buffer can have throws std::length_error, here and in the constructor, resize and
    // reserve, with the buffer unchanged.
    binary& write(unsigned long offset, const char* p, unsigned long len, bool grow);

    static const binary& build(const binary& b) { return b; }

    // Writes the data to path, creating or truncating it. False when the file cannot be opened
    // or a write fails (then "Failed to write: <path>" goes to the log, at error level), or when
    // `stopped` answers true: it is asked before each piece of a few megabytes, and the file
    // then holds the pieces written before. On false, `why` (when given) receives the cause.
    bool save_file(const std::string& path,
                   const std::function<bool()>& stopped = std::function<bool()>(),
                   std::string* why = nullptr) const;
    // The same for `name` in the open folder `folder` (as openat takes them: AT_FDCWD meets a
    // path as it stands).
    bool save_file(int folder, const std::string& name, const std::function<bool()>& stopped,
                   std::string* why) const;
    // Reads the whole of a regular file, after the present data when append is set, else in
    // place of it. False, with the buffer unchanged, when the file cannot be opened, is not a
    // regular file, is too large for memory or cannot be read completely; `why` (when given)
    // then receives the cause.
    bool load_file(const std::string& path, bool append = false, std::string* why = nullptr);

private:
    bool holds(const char* p) const;

    std::vector<char> m_data;  // the data, then one NUL
};

enum class file_links { follow, refuse };

// Reads the whole of a regular file of `length` bytes in pieces of a few megabytes. Before each
// piece `stopped` (when given) is asked, and room(end, length) provides the memory for the
// file's first `end` bytes (null refuses): `end` grows piece by piece up to the length (it is 0
// once for an empty file), and what earlier pieces put there must stay. So a caller that
// reserves the length and grows into it touches no more memory than has been read when a stop
// ends the read. False when the file cannot be opened, is not a regular file, is a symbolic
// link while links are refused, is too large for memory, cannot be read completely, when room
// fails (null, std::bad_alloc, std::length_error) or `stopped` answers true; what room provided
// may then hold part of the file, and `why` (when given) receives the cause.
bool read_regular_file(const std::string& path, file_links links,
                       const std::function<char*(unsigned long end, unsigned long length)>& room,
                       const std::function<bool()>& stopped = std::function<bool()>(),
                       std::string* why = nullptr);
// The same for `name` in the open folder `folder` (as openat takes them).
bool read_regular_file(int folder, const std::string& name, file_links links,
                       const std::function<char*(unsigned long end, unsigned long length)>& room,
                       const std::function<bool()>& stopped, std::string* why);

}  // namespace tirov
