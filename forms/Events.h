// Event types: mouse buttons, the shift state, and handler signatures.
#pragma once

#include "Object.h"

#include <cstdint>
#include <functional>
#include <initializer_list>

namespace forms {

enum TMouseButton { mbLeft, mbRight, mbMiddle };

enum TShiftStateElement { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };

// The modifier keys and mouse buttons held at the time of an event, and the double-click marker.
class TShiftState {
public:
    constexpr TShiftState() = default;
    constexpr TShiftState(std::initializer_list<TShiftStateElement> elements) {
        for (auto element : elements)
            *this << element;
    }
    constexpr bool Contains(TShiftStateElement element) const { return bits_ & Bit(element); }
    constexpr TShiftState& operator<<(TShiftStateElement element) {
        bits_ |= Bit(element);
        return *this;
    }
    constexpr bool operator==(const TShiftState&) const = default;

private:
    static constexpr std::uint8_t Bit(TShiftStateElement element) {
        return static_cast<std::uint8_t>(1u << element);
    }
    std::uint8_t bits_ = 0;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;
using TMouseEvent =
    std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;

// Binds a handler method to an event, as a window definition does by name.
template <class Form, class... Args> auto Bind(Form* form, void (Form::*handler)(Args...)) {
    return [form, handler](Args... args) { (form->*handler)(args...); };
}

} // namespace forms
