// Data built into the executable: the pictures and icons a window definition names.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace forms {

// The bytes of the named resource; raises EInvalidGraphic when the executable has none by that
// name. The bytes live as long as the program.
std::span<const std::uint8_t> LoadResource(std::string_view name);

} // namespace forms
