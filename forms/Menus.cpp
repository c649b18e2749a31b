/*
 * Reads access-key marks out of captions and runs what a menu item does when picked. Popup waits
 * for the platform's choice and passes a picked item to Click.
 */
#include "Menus.h"

#include "Platform.h"
#include "Utf8.h"

#include <cctype>

namespace forms {

std::string TMenuItem::ShownCaption() const {
    std::string shown;
    for (std::size_t i = 0; i < Caption.size(); ++i) {
        if (Caption[i] == '&' && i + 1 < Caption.size()) ++i; // "&x" shows x, "&&" shows "&"
        shown += Caption[i];
    }
    return shown;
}

std::optional<std::pair<std::size_t, std::size_t>> TMenuItem::AccessKeyRange() const {
    // Positions count shown bytes: in "A&&B&C" the doubled mark adds one, so C is found at 3 and
    // the range is 3 to 4.
    std::size_t shownAt = 0;
    for (std::size_t i = 0; i < Caption.size(); ++i, ++shownAt) {
        if (Caption[i] != '&' || i + 1 >= Caption.size()) continue;
        ++i;
        if (Caption[i] == '&') continue;
        // The marked character may be a multi-byte UTF-8 sequence.
        std::size_t end = i;
        DecodeUtf8(Caption, end);
        return std::pair{shownAt, shownAt + (end - i)};
    }
    return std::nullopt;
}

std::optional<char> TMenuItem::AccessKey() const {
    auto range = AccessKeyRange();
    // A marked character longer than one byte has a range but no access key.
    if (!range || range->second - range->first != 1) return std::nullopt;
    unsigned char key = static_cast<unsigned char>(ShownCaption()[range->first]);
    if (key >= 0x80) return std::nullopt;
    return static_cast<char>(std::tolower(key));
}

void TMenuItem::Click() {
    // The mark flips first, so the handler sees the new state.
    if (AutoCheck) Checked = !Checked;
    if (OnClick) OnClick(this);
}

void TPopupMenu::Popup(int x, int y) {
    platform::ReleaseCapture();
    if (TMenuItem* picked = platform::TrackPopupMenu(*this, {x, y})) picked->Click();
}

} // namespace forms
