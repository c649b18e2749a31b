// The floor of the Wayland figures: the least layer-shell client that shows the same keyed
// picture as the program. It reads the embedded BMP, puts it into one wl_shm buffer (ARGB, the
// key colour fully transparent), asks for a layer surface on the top layer anchored to the
// top-left corner with the picture centred on the output by its margins, takes the pointer only
// over the visible pixels (one rectangle per run, like the program), attaches the buffer once the
// compositor has configured the surface, and then sleeps until it is killed. Nothing else: no
// seat, no menu, no fonts.
#include "Bmp.h"

#include <wayland-client.h>

#include "wlr-layer-shell-unstable-v1-client-protocol.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

extern const std::uint8_t resource_FLOOR_PICTURE[];
extern const std::size_t resource_FLOOR_PICTURE_size;

namespace {

struct Globals {
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    zwlr_layer_shell_v1* layerShell = nullptr;
    wl_output* output = nullptr; // the first one: the compositor puts the surface there
    int outputWidth = 0;         // its current mode
    int outputHeight = 0;
    std::uint32_t configureSerial = 0;
    bool configured = false;
};

[[noreturn]] void Fail(const char* why) {
    std::fprintf(stderr, "bench_floor_wayland: %s\n", why);
    _exit(1);
}

const wl_output_listener outputListener = {
    .geometry = [](void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*,
                   const char*, int32_t) {},
    .mode =
        [](void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
            auto* g = static_cast<Globals*>(data);
            if (flags & WL_OUTPUT_MODE_CURRENT) g->outputWidth = width, g->outputHeight = height;
        },
    .done = [](void*, wl_output*) {},
    .scale = [](void*, wl_output*, int32_t) {},
    .name = [](void*, wl_output*, const char*) {},
    .description = [](void*, wl_output*, const char*) {},
};

const wl_registry_listener registryListener = {
    .global =
        [](void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
            auto* g = static_cast<Globals*>(data);
            const std::string_view offered(interface);
            if (offered == wl_compositor_interface.name)
                g->compositor = static_cast<wl_compositor*>(
                    wl_registry_bind(registry, name, &wl_compositor_interface, 4));
            else if (offered == wl_shm_interface.name)
                g->shm =
                    static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
            else if (offered == zwlr_layer_shell_v1_interface.name)
                g->layerShell = static_cast<zwlr_layer_shell_v1*>(
                    wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, 1));
            else if (offered == wl_output_interface.name && !g->output) {
                g->output = static_cast<wl_output*>(
                    wl_registry_bind(registry, name, &wl_output_interface, 2));
                wl_output_add_listener(g->output, &outputListener, g);
            }
        },
    .global_remove = [](void*, wl_registry*, uint32_t) {},
};

const zwlr_layer_surface_v1_listener layerListener = {
    .configure =
        [](void* data, zwlr_layer_surface_v1*, uint32_t serial, uint32_t, uint32_t) {
            auto* g = static_cast<Globals*>(data);
            g->configureSerial = serial;
            g->configured = true;
        },
    .closed = [](void*, zwlr_layer_surface_v1*) { _exit(0); },
};

} // namespace

int main() {
    const auto picture = bench::ReadBmp({resource_FLOOR_PICTURE, resource_FLOOR_PICTURE_size});
    if (!picture) Fail("the embedded picture is not a 24-bit BMP");
    wl_display* display = wl_display_connect(nullptr);
    if (!display) Fail("cannot connect to the Wayland compositor");
    Globals g;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &g);
    if (wl_display_roundtrip(display) < 0) Fail("lost the compositor");
    if (!g.compositor || !g.shm || !g.layerShell || !g.output)
        Fail("the compositor offers no wl_compositor, wl_shm, layer-shell or output");

    // The surface is asked for at once; the output's mode comes with the same trip as the
    // configure, since its events answer the bind made before.
    const int width = picture->width;
    const int height = picture->height;
    wl_surface* surface = wl_compositor_create_surface(g.compositor);
    zwlr_layer_surface_v1* layer = zwlr_layer_shell_v1_get_layer_surface(
        g.layerShell, surface, g.output, ZWLR_LAYER_SHELL_V1_LAYER_TOP, "bench_floor_wayland");
    zwlr_layer_surface_v1_add_listener(layer, &layerListener, &g);
    zwlr_layer_surface_v1_set_size(layer, unsigned(width), unsigned(height));
    zwlr_layer_surface_v1_set_anchor(layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP |
                                                ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT);
    zwlr_layer_surface_v1_set_exclusive_zone(layer, -1);
    wl_surface_commit(surface);

    // Meanwhile the picture goes into shared memory, premultiplied: key pixels are all zero.
    const std::size_t bytes = std::size_t(width) * std::size_t(height) * 4;
    const int fd = memfd_create("floor-picture", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, off_t(bytes)) != 0) Fail("no shared memory");
    auto* pixels = static_cast<std::uint32_t*>(
        mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    if (pixels == MAP_FAILED) Fail("no shared memory");
    for (std::size_t i = 0; i < picture->pixels.size(); ++i)
        pixels[i] = picture->pixels[i] == bench::KeyColour ? 0 : 0xFF000000 | picture->pixels[i];
    munmap(pixels, bytes);
    wl_shm_pool* pool = wl_shm_create_pool(g.shm, fd, int(bytes));
    wl_buffer* buffer =
        wl_shm_pool_create_buffer(pool, 0, width, height, width * 4, WL_SHM_FORMAT_ARGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    wl_region* region = wl_compositor_create_region(g.compositor);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width;) {
            if (!picture->Visible(x, y)) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < width && picture->Visible(x, y))
                ++x;
            wl_region_add(region, start, y, x - start, 1);
        }

    while (!g.configured)
        if (wl_display_dispatch(display) < 0) Fail("lost the compositor");
    zwlr_layer_surface_v1_ack_configure(layer, g.configureSerial);
    zwlr_layer_surface_v1_set_margin(layer, (g.outputHeight - height) / 2, 0, 0,
                                     (g.outputWidth - width) / 2);
    wl_surface_set_input_region(surface, region);
    wl_region_destroy(region);
    wl_surface_attach(surface, buffer, 0, 0);
    wl_surface_damage_buffer(surface, 0, 0, width, height);
    wl_surface_commit(surface);
    while (wl_display_dispatch(display) >= 0) { // sleeps until the harness ends it
    }
    Fail("lost the compositor");
}
