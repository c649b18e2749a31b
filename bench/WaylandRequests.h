// A reader of a Wayland client's requests, as far as the harness needs them to know when the
// client hands the compositor its first frame: the first wl_surface.commit after an attach of a
// buffer. It follows only the registries, the compositors bound from them and the surfaces made
// from those; everything else passes unread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>

namespace bench {

// The client's requests, read as they are sent.
class RequestReader {
public:
    // Takes the next bytes; true once a commit with a buffer attached has been among them.
    bool Take(const char* data, std::size_t size) {
        pending_.append(data, size);
        bool frame = false;
        std::size_t at = 0;
        while (pending_.size() - at >= 8) {
            const std::uint32_t object = Word(at);
            const std::uint32_t header = Word(at + 4);
            const std::size_t length = header >> 16;
            const std::uint32_t opcode = header & 0xFFFF;
            if (length < 8) { // not the protocol: stop reading, keep relaying
                broken_ = true;
                break;
            }
            if (pending_.size() - at < length) break;
            frame |= Request(object, opcode, at + 8, length - 8);
            at += length;
        }
        pending_.erase(0, at);
        if (broken_) pending_.clear();
        return frame;
    }

private:
    static constexpr std::uint32_t DisplayObject = 1;
    static constexpr std::uint32_t GetRegistry = 1;   // wl_display
    static constexpr std::uint32_t Bind = 0;          // wl_registry
    static constexpr std::uint32_t CreateSurface = 0; // wl_compositor
    static constexpr std::uint32_t Destroy = 0;       // wl_surface
    static constexpr std::uint32_t Attach = 1;
    static constexpr std::uint32_t Commit = 6;

    std::uint32_t Word(std::size_t at) const {
        std::uint32_t word;
        std::memcpy(&word, pending_.data() + at, 4);
        return word;
    }

    bool Request(std::uint32_t object, std::uint32_t opcode, std::size_t args, std::size_t size) {
        if (object == DisplayObject && opcode == GetRegistry && size >= 4) {
            registries_.insert(Word(args));
        } else if (registries_.count(object) && opcode == Bind && size >= 8) {
            // name, then the new_id without a fixed interface: its interface's name, version, id
            const std::uint32_t nameLength = Word(args + 4);
            const std::size_t padded = (std::size_t(nameLength) + 3) / 4 * 4;
            if (size < 8 + padded + 8 || nameLength == 0) return false;
            const std::string interface(pending_.data() + args + 8, nameLength - 1);
            if (interface == "wl_compositor") compositors_.insert(Word(args + 8 + padded + 4));
        } else if (compositors_.count(object) && opcode == CreateSurface && size >= 4) {
            surfaces_[Word(args)] = false;
        } else if (auto surface = surfaces_.find(object); surface != surfaces_.end()) {
            if (opcode == Destroy)
                surfaces_.erase(surface);
            else if (opcode == Attach && size >= 4)
                surface->second = Word(args) != 0;
            else if (opcode == Commit && surface->second)
                return true;
        }
        return false;
    }

    std::string pending_;
    bool broken_ = false;
    std::set<std::uint32_t> registries_;
    std::set<std::uint32_t> compositors_;
    std::map<std::uint32_t, bool> surfaces_; // whether a buffer is attached
};

} // namespace bench
