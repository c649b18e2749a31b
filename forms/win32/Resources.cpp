// Resources are the executable's own RCDATA entries (the program's .rc file).
#include "forms/Resources.h"
#include "forms/Object.h"

#include "WinApi.h"

#include <string>

namespace forms {

std::span<const std::uint8_t> LoadResource(std::string_view name) {
    HMODULE module = win32::Instance();
    HRSRC found = FindResourceW(module, win32::Widen(name).c_str(), RT_RCDATA);
    if (!found) throw EInvalidGraphic("No resource named " + std::string(name));
    HGLOBAL loaded = ::LoadResource(module, found);
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes)
        throw EInvalidGraphic(
            win32::LastErrorMessage("Cannot load the resource " + std::string(name)));
    // Resources are mapped with the image: the bytes stay valid as long as the program runs.
    return {static_cast<const std::uint8_t*>(bytes), SizeofResource(module, found)};
}

} // namespace forms
