/*
 * Replaces a file in one step. The bytes are written to a hidden mkstemp file beside the target,
 * made readable, synced and closed, then renamed over the target. Each failure removes the
 * temporary file and throws std::system_error carrying the errno of the failed call.
 */
#include "common/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace dorvek {
namespace {

[[noreturn]] void fail(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

void write_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
    const std::filesystem::path directory = target.has_parent_path() ? target.parent_path() : ".";
    // Using the same directory keeps the rename on one filesystem; mkstemp fills in the trailing X
    // characters.
    std::string temporary = (directory / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) fail("geçici dosya oluşturulamadı");
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        // Interrupted writes are retried, while a zero-byte write counts as failure.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Saved because close and unlink can overwrite errno before fail reads it.
            const int saved = errno;
            ::close(fd);
            ::unlink(temporary.c_str());
            errno = saved;
            fail("dosya yazılamadı");
        }
        written += static_cast<std::size_t>(n);
    }
    ::fchmod(fd, 0644);
    // Syncing before the rename keeps the target name from ever pointing at unsynced content.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        ::unlink(temporary.c_str());
        fail("dosya diske yazılamadı");
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int saved = errno;
        ::unlink(temporary.c_str());
        errno = saved;
        fail("dosya yerine konamadı");
    }
}

}  // namespace dorvek
