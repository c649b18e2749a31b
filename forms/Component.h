// Ownership: every component has at most one owner, and the owner frees what it owns.
#pragma once

#include "Object.h"

#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace forms {

class TComponent : public TObject {
public:
    explicit TComponent(TComponent* AOwner) : owner_(AOwner) {}
    ~TComponent() override { DestroyComponents(); }

    TComponent* Owner() const { return owner_; }
    std::span<const std::unique_ptr<TComponent>> Components() const { return components_; }

    // Makes `component` one of ours; it is freed with us.
    template <class T> T* Adopt(std::unique_ptr<T> component) {
        T* raw = component.get();
        components_.push_back(std::move(component));
        return raw;
    }

    std::string Name;

protected:
    // Frees the owned components, newest first. Derived classes whose members the owned
    // components still rely on call this first thing in their destructor.
    void DestroyComponents() {
        while (!components_.empty())
            components_.pop_back();
    }

private:
    TComponent* owner_;
    std::vector<std::unique_ptr<TComponent>> components_;
};

// Creates a component owned by `owner`, which frees it.
template <class T, class... Args> T* Create(TComponent* owner, Args&&... args) {
    return owner->Adopt(std::make_unique<T>(owner, std::forward<Args>(args)...));
}

} // namespace forms
