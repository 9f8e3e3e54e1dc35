/*
 * Keeps a byte buffer whose storage always ends in one extra NUL, and moves it to and from files
 * in pieces. Size changes go through with_nul or keep that last byte in place, because size() is
 * the storage length minus one. Sources that lie inside the buffer itself are detected and copied
 * or moved first. Loading passes through read_regular_file, which checks the opened file and then
 * asks a callback for memory piece by piece; load_file supplies that callback and undoes a partial
 * read.
 */
#include "core/binary/binary.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

#include "core/binary/file_descriptor.h"
#include "core/binary/huge_pages.h"
#include "core/util/log.h"

namespace tirov {

namespace {

// Files are written and read in pieces small enough that a stop is seen soon on a slow disk,
// large enough to cost nothing.
const unsigned long file_piece = 4UL << 20;

// write may take fewer bytes than offered, so the loop goes on from where it stopped. On false,
// errno still holds the cause for the caller.
bool write_all(int fd, const char* p, unsigned long len) {
    while (len > 0) {
        const ssize_t n = ::write(fd, p, len);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        len -= static_cast<unsigned long>(n);
    }
    return true;
}

// The cause of a failed system call, from errno.
std::string system_error(const char* what) {
    // Reads errno when called, so it must run before anything that may change it, such as logging.
    return std::string(what) + ": " + std::generic_category().message(errno);
}

// False, with the cause in *why when it is wanted.
bool failure(std::string* why, const std::string& cause) {
    if (why) *why = cause;
    return false;
}

bool read_all(int fd, char* p, unsigned long len, std::string* why) {
    while (len > 0) {
        const ssize_t n = ::read(fd, p, len);
        if (n < 0) {
            if (errno == EINTR) continue;
            return failure(why, system_error("cannot read"));
        }
        // The length came from an earlier fstat, so an end of file here means the file was cut
        // since.
        if (n == 0) return failure(why, "it shrank while it was read");
        p += n;
        len -= static_cast<unsigned long>(n);
    }
    return true;
}

// A file larger than the machine's memory cannot be held; trying would only end in the
// allocator's failure or the kernel's out-of-memory killer.
unsigned long long physical_memory() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGESIZE);
    // An unknown memory size becomes the largest value, so the size check refuses nothing on its
    // account.
    if (pages <= 0 || page_size <= 0) return ~0ULL;
    return static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(page_size);
}

// Room for n data bytes and the NUL. A length whose sum would wrap around is refused as the
// array itself refuses one it cannot hold.
unsigned long with_nul(unsigned long n) {
    if (n == static_cast<unsigned long>(-1)) throw std::length_error("binary: length too large");
    return n + 1;
}

}  // namespace

// All n + 1 bytes get the fill, then the last becomes the NUL. Even an empty buffer thus holds one
// byte, which back() and size() rely on.
binary::binary(unsigned long n, char fill) : m_data(with_nul(n), fill) {
    m_data.back() = 0;
}

binary::binary(const char* p, unsigned long len) {
    m_data.reserve(with_nul(len));
    m_data.insert(m_data.end(), p, p + len);
    m_data.push_back(0);
}

binary& binary::assign(const binary& other) {
    if (&other != this) m_data = other.m_data;
    return *this;
}

binary& binary::assign(const char* p, unsigned long len) {
    // A vector cannot be assigned from a range of itself. With "hello", p at the first 'l' and len
    // 3, "llo" moves to the front before the cut; cutting first would lose the source.
    if (holds(p)) {
        // A part of our own data: move it to the front, then cut.
        std::memmove(m_data.data(), p, len);
        m_data.resize(len);
    } else {
        m_data.assign(p, p + len);
    }
    m_data.push_back(0);
    return *this;
}

binary& binary::resize(unsigned long n, char fill) {
    const unsigned long length = with_nul(n);
    // Doubling spares a row of small growths a copy each time: capacity 100 and length 101 reserve
    // 200 bytes. Reserving before any byte changes keeps the data intact when the allocation
    // throws.
    if (length > m_data.capacity()) {
        // Grown as the array grows by itself, in new storage that is advised before it is
        // written.
        m_data.reserve(std::max<std::size_t>(length, 2 * m_data.capacity()));
        prefer_huge_pages(m_data.data(), m_data.capacity());
    }
    // When growing, the old NUL becomes data and must carry the fill: "ab" resized to 4 with 'x'
    // gives "abxx". When shrinking, this byte is cut off.
    m_data.back() = fill;
    m_data.resize(length, fill);
    m_data.back() = 0;
    return *this;
}

binary& binary::reserve(unsigned long n) {
    const unsigned long length = with_nul(n);
    // No doubling here, unlike resize: it suits a caller that knows the final size, while many
    // small steps would copy the data each time.
    if (length > m_data.capacity()) {
        m_data.reserve(length);
        prefer_huge_pages(m_data.data(), length);
    }
    return *this;
}

binary& binary::push(const char* p, unsigned long len) {
    if (len == 0) return *this;
    // insert may shift or reallocate the bytes p points to, so they are copied first. The copy has
    // its own storage, so the second call does not come here again.
    if (holds(p)) {
        const binary copy(p, len);
        return push(copy.m_data.data(), len);
    }
    m_data.insert(m_data.end() - 1, p, p + len);
    return *this;
}

binary& binary::push(const binary& other) {
    // Takes the array's pointer because the const str() is null for an empty buffer. Pushing a
    // buffer onto itself works through the copy: "ab" becomes "abab".
    return push(other.m_data.data(), other.size());
}

binary& binary::unshift(const char* p, unsigned long len) {
    if (len == 0) return *this;
    if (holds(p)) {
        const binary copy(p, len);
        return unshift(copy.m_data.data(), len);
    }
    m_data.insert(m_data.begin(), p, p + len);
    return *this;
}

binary& binary::unshift(const binary& other) {
    return unshift(other.m_data.data(), other.size());
}

binary& binary::shift(unsigned long n) {
    // The limit keeps the NUL out of the erased range: 10 bytes taken from a buffer of 3 remove 3.
    const unsigned long count = std::min(n, size());
    if (count == 0) return *this;
    m_data.erase(m_data.begin(), m_data.begin() + static_cast<std::ptrdiff_t>(count));
    return *this;
}

binary& binary::pop(unsigned long n) {
    const unsigned long count = std::min(n, size());
    if (count == 0) return *this;
    // The cut drops the old NUL, and the first removed byte's place takes the new one: "abcd" less
    // 1 becomes "abc".
    m_data.resize(m_data.size() - count);
    m_data.back() = 0;
    return *this;
}

binary& binary::write(unsigned long offset, const char* p, unsigned long len, bool grow) {
    if (len == 0) return *this;
    // Compared by subtraction, since offset + len could wrap around. With size 10, offset 8 and
    // len 5, 5 exceeds the 2 bytes left: grow extends the data to 13, otherwise 2 bytes are
    // copied.
    if (offset > size() || len > size() - offset) {
        if (grow) {
            const unsigned long largest = static_cast<unsigned long>(-1) - 1;  // and the NUL
            if (offset > largest || len > largest - offset)
                throw std::length_error("binary: write past the largest length");
            // resize may move the storage and leave p dangling, so a source inside the buffer is
            // copied beforehand.
            if (holds(p)) {
                const binary copy(p, len);
                return write(offset, copy.m_data.data(), len, grow);
            }
            resize(offset + len);
        } else {
            len = offset >= size() ? 0 : size() - offset;
            if (len == 0) return *this;
        }
    }
    // memmove, because p may overlap the target when no growth was needed.
    std::memmove(m_data.data() + offset, p, len);
    return *this;
}

bool binary::save_file(const std::string& path, const std::function<bool()>& stopped,
                       std::string* why) const {
    return save_file(AT_FDCWD, path, stopped, why);
}

bool binary::save_file(int folder, const std::string& name, const std::function<bool()>& stopped,
                       std::string* why) const {
    // O_TRUNC empties an existing file at once, so a stop before the first piece leaves it empty.
    file_descriptor file(
        ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!file.valid()) return failure(why, system_error("cannot open"));
    bool written = true;
    for (unsigned long done = 0; written && done < size(); done += file_piece) {
        if (stopped && stopped()) return failure(why, "stopped");
        written = write_all(file.get(), m_data.data() + done, std::min(file_piece, size() - done));
    }
    // After a failed write, close is skipped here so that errno keeps the write's cause; the
    // destructor closes the file. Otherwise the close must succeed too.
    if (!written || !file.close()) {
        const std::string cause = system_error("cannot write");
        TIROV_LOG_ERROR(boost::format("Failed to write: %1%") % name);
        return failure(why, cause);
    }
    return true;
}

bool read_regular_file(const std::string& path, file_links links,
                       const std::function<char*(unsigned long, unsigned long)>& room,
                       const std::function<bool()>& stopped, std::string* why) {
    return read_regular_file(AT_FDCWD, path, links, room, stopped, why);
}

bool read_regular_file(int folder, const std::string& name, file_links links,
                       const std::function<char*(unsigned long, unsigned long)>& room,
                       const std::function<bool()>& stopped, std::string* why) {
    const int no_follow = links == file_links::refuse ? O_NOFOLLOW : 0;
    // Non-blocking, so that opening a FIFO planted at the path cannot hang; a regular file
    // reads the same either way.
    file_descriptor file(
        ::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | no_follow));
    if (!file.valid()) {
        // Without O_NOFOLLOW, ELOOP means too many links on the way, which the general message
        // covers.
        if (errno == ELOOP && no_follow) return failure(why, "a symbolic link, not followed");
        return failure(why, system_error("cannot open"));
    }
    struct stat info;
    // Asked of the open descriptor, not the path, so the file checked is the one read even if the
    // path is replaced meanwhile.
    if (::fstat(file.get(), &info) != 0)
        return failure(why, system_error("cannot read its status"));
    if (S_ISDIR(info.st_mode)) return failure(why, "a folder, not a file");
    if (!S_ISREG(info.st_mode)) return failure(why, "not a regular file");

    const unsigned long long length = static_cast<unsigned long long>(info.st_size);
    const std::string bytes = std::to_string(length) + " bytes";
    if (length > physical_memory() || length >= static_cast<unsigned long>(-1))
        return failure(why, "larger than memory (" + bytes + ")");
    const unsigned long n = static_cast<unsigned long>(length);
    try {
        unsigned long done = 0;
        // Runs once even for an empty file, so room is still called. A file of 9 MiB gives ends of
        // 4, 8 and 9 MiB; bytes added after the fstat are not read.
        do {
            if (stopped && stopped()) return failure(why, "stopped");
            const unsigned long end = done + std::min(file_piece, n - done);
            // Asked again for each piece, as the caller may have moved its memory; p is the start
            // of the whole file's data, hence p + done.
            char* p = room(end, n);
            if (!p) return failure(why, "no room for " + bytes);
            if (!read_all(file.get(), p + done, end - done, why)) return false;
            done = end;
        } while (done < n);
        return true;
    } catch (const std::bad_alloc&) {
        return failure(why, "no memory for " + bytes);
    } catch (const std::length_error&) {
        return failure(why, "no room for " + bytes);
    }
}

bool binary::load_file(const std::string& path, bool append, std::string* why) {
    const unsigned long base = append ? size() : 0;
    binary loaded;  // replacing: the new data goes aside, so a failure keeps the old
    const auto room = [&](unsigned long end, unsigned long length) -> char* {
        // Subtracting keeps the sum from wrapping; the 1 is the NUL.
        if (length > m_data.max_size() - base - 1) return nullptr;
        binary& into = append ? *this : loaded;
        // The first call reserves the full length, so later pieces grow in place.
        into.reserve(base + length).resize(base + end);
        // `into` is not const, so this str() is not null for an empty file; null would count as a
        // refusal.
        return into.str() + base;
    };
    const bool ok = read_regular_file(path, file_links::follow, room, std::function<bool()>(), why);
    if (!ok) {
        // Cuts off the pieces already appended; shrinking allocates nothing.
        if (append && size() != base) resize(base);
        return false;
    }
    if (!append) m_data.swap(loaded.m_data);
    return true;
}

bool binary::holds(const char* p) const {
    // std::less orders pointers into unrelated arrays too, which the plain < does not promise. The
    // range includes the NUL, and only the start p is tested.
    const std::less<const char*> before;
    return !before(p, m_data.data()) && before(p, m_data.data() + m_data.size());
}

}  // namespace tirov
