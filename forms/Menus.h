// Menus as models: captions with access keys, check marks, and the pop-up menu that shows them.
#pragma once

#include "Component.h"
#include "Events.h"

#include <optional>
#include <string>
#include <vector>

namespace forms {

class TMenuItem : public TComponent {
public:
    using TComponent::TComponent;

    // "&" marks the access key (the character after it is underlined, the "&" is not shown;
    // "&&" shows one "&"). A caption of "-" alone makes the item a separator line.
    std::string Caption;
    bool Checked = false;
    bool AutoCheck = false;
    bool Enabled = true;
    bool Visible = true;
    TNotifyEvent OnClick;

    bool IsLine() const { return Caption == "-"; }
    // The caption as shown: without the access-key marks.
    std::string ShownCaption() const;
    // The access key, lower-cased ASCII, if the caption marks one.
    std::optional<char> AccessKey() const;
    // Where the underlined character starts and ends in ShownCaption(), in bytes.
    std::optional<std::pair<std::size_t, std::size_t>> AccessKeyRange() const;

    // What picking the item does: an AutoCheck item flips its check mark, then OnClick runs.
    void Click();
};

class TPopupMenu : public TComponent {
public:
    using TComponent::TComponent;

    // The items, top to bottom; they are owned by whoever created them (the form).
    std::vector<TMenuItem*> Items;

    // Opens with its top-left corner at (`x`, `y`) on the screen, tracks until an item is picked
    // or the menu is dismissed, then runs the picked item's command.
    void Popup(int x, int y);
};

} // namespace forms
