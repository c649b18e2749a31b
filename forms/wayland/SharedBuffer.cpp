/*
 * Copies a picture into an anonymous memory file and wraps that in a new wl_buffer, which the
 * caller must destroy.
 */
#include "SharedBuffer.h"

#include "Connection.h"
#include "forms/Object.h"

#include "Client.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace forms::wayland {

wl_buffer* SharedBuffer(std::span<const std::uint32_t> pixels, int width) {
    Connection& c = Connection::Get();
    // `width` must not be 0; 6 pixels at width 3 give height 2, 24 bytes and a stride of 12.
    const int height = int(pixels.size() / std::size_t(width));
    const std::size_t bytes = pixels.size() * 4;
    const int fd = memfd_create("form-picture", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, off_t(bytes)) != 0) {
        if (fd >= 0) close(fd);
        throw EOutOfResources("no shared memory for a window's picture");
    }
    // An empty picture throws here: mmap refuses a length of 0.
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
        close(fd);
        throw EOutOfResources("no shared memory for a window's picture");
    }
    std::memcpy(memory, pixels.data(), bytes);
    munmap(memory, bytes);
    wl_shm_pool* pool = wl_shm_create_pool(c.shm, fd, int(bytes));
    wl_buffer* buffer =
        wl_shm_pool_create_buffer(pool, 0, width, height, width * 4, WL_SHM_FORMAT_ARGB8888);
    wl_shm_pool_destroy(pool); // the buffer keeps the memory
    // libwayland duplicated the descriptor when it queued the pool request, so ours can go
    // already.
    close(fd);
    return buffer;
}

} // namespace forms::wayland
