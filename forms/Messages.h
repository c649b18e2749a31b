// The window messages and message-box styles that programs use directly, and the two calls they
// make themselves: releasing the pointer capture and showing a message box.
#pragma once

#include <cstdint>
#include <string_view>

namespace forms {

class TForm;

inline constexpr unsigned WM_CLOSE = 0x0010;
inline constexpr unsigned WM_NCLBUTTONDOWN = 0x00A1;
inline constexpr std::uintptr_t HTCAPTION = 2;

inline constexpr unsigned MB_OK = 0x00;
inline constexpr unsigned MB_ICONERROR = 0x10;
inline constexpr unsigned MB_ICONINFORMATION = 0x40;
inline constexpr int IDOK = 1;

// Ends the pointer capture that a button press gave the control under it.
void ReleaseCapture();

// A modal box with `text` (lines separated by CR LF), `caption`, an icon and an OK button,
// owned by `owner`; returns when it is closed.
int MessageBox(TForm* owner, std::string_view text, std::string_view caption, unsigned flags);

} // namespace forms
