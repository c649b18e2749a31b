// A property reads and writes like a field but goes through its owner's getter and setter,
// so `Top = Top + 15;` moves the window at once.
#pragma once

namespace forms {

template <class Owner, class T, T (Owner::*Get)() const, void (Owner::*Set)(T)> class Property {
public:
    explicit Property(Owner* owner) : owner_(owner) {}
    Property(const Property&) = delete;

    operator T() const { return (owner_->*Get)(); }
    Property& operator=(T value) {
        (owner_->*Set)(value);
        return *this;
    }
    Property& operator=(const Property& other) { return *this = static_cast<T>(other); }

private:
    Owner* owner_;
};

} // namespace forms
