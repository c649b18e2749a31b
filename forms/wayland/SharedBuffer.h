// Pictures handed to the compositor: a wl_buffer over shared memory.
#pragma once

#include <cstdint>
#include <span>

struct wl_buffer;

namespace forms::wayland {

// A buffer in shared memory that holds `pixels` (premultiplied ARGB, `width` wide). Throws
// EOutOfResources where no shared memory can be had.
wl_buffer* SharedBuffer(std::span<const std::uint32_t> pixels, int width);

} // namespace forms::wayland
