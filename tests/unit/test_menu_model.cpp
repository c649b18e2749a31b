// Menu items as models: what a caption shows, its access key, separators, and what a pick does.
#include "MainTexts.h"
#include "RecordingPlatform.h"

#include <gtest/gtest.h>

using namespace forms;

namespace {

TEST(MenuItemCaption, ShownTextAccessKeyAndSeparator) {
    struct Case {
        std::string_view caption;
        std::string shown;
        std::optional<char> key;
        std::optional<std::pair<std::size_t, std::size_t>> underlined;
        bool line;
    };
    // One ampersand marks the key and is dropped, a doubled one shows as a single ampersand, and
    // one at the very end stays. Keys are returned in lower case. The range counts bytes of the
    // shown text, end excluded: a leading ポ is underlined as 0 to 3 yet gives no key. Only a lone
    // hyphen makes a separator.
    const Case cases[] = {
        {texts::ksk1Caption, "ksk", 'k', {{0, 1}}, false},
        {texts::kwsk1Caption, "kwsk", 's', {{2, 3}}, false},
        // "ちょ" is six bytes of UTF-8; the ASCII w after it is the key, not the fullwidth ones.
        {texts::N2Caption, "ちょwｗｗｗｗｗｗ", 'w', {{6, 7}}, false},
        {texts::N1Caption, "-", std::nullopt, std::nullopt, true},
        {texts::o1Caption, "糞ソフトｵﾜﾀ＼(＾o＾)／", 'o', {{28, 29}}, false},
        {"&&Save", "&Save", std::nullopt, std::nullopt, false},
        {"Sa&Ve", "SaVe", 'v', {{2, 3}}, false},
        {"&ポ", "ポ", std::nullopt, {{0, 3}}, false},
        {"trailing&", "trailing&", std::nullopt, std::nullopt, false},
        {"--", "--", std::nullopt, std::nullopt, false},
    };
    for (const Case& c : cases) {
        TMenuItem item(nullptr);
        item.Caption = c.caption;
        EXPECT_EQ(item.ShownCaption(), c.shown) << c.caption;
        EXPECT_EQ(item.AccessKey(), c.key) << c.caption;
        EXPECT_EQ(item.AccessKeyRange(), c.underlined) << c.caption;
        EXPECT_EQ(item.IsLine(), c.line) << c.caption;
    }
}

class PopupMenuTest : public ::testing::Test {
protected:
    void SetUp() override { recording::Reset(); }
    // Must stay ahead of the two pointers: members are initialised in order, and both Create calls
    // take this object's address.
    TComponent owner{nullptr};
    TPopupMenu* menu = Create<TPopupMenu>(&owner);
    TMenuItem* item = Create<TMenuItem>(&owner);
};

TEST_F(PopupMenuTest, AutoCheckFlipsTheMarkBeforeTheHandlerRuns) {
    item->AutoCheck = true;
    std::vector<bool> seenByHandler;
    item->OnClick = [&](TObject* sender) {
        EXPECT_EQ(sender, item);
        seenByHandler.push_back(item->Checked);
    };
    menu->Items = {item};
    recording::Current().pick = [&](TPopupMenu&, TPoint) { return item; };
    menu->Popup(10, 20);
    menu->Popup(10, 20);
    // The handler sees the new state each time: the first pick turns the mark on before the call,
    // the second turns it off.
    EXPECT_EQ(seenByHandler, (std::vector<bool>{true, false}));
    EXPECT_FALSE(item->Checked);
}

TEST_F(PopupMenuTest, DismissingChangesNothingAndCaptureEndsBeforeTheMenuOpens) {
    item->AutoCheck = true;
    bool clicked = false;
    item->OnClick = [&](TObject*) { clicked = true; };
    menu->Items = {item};
    // A value no count can have, so the test also fails if the menu never opens.
    int releasesWhenOpened = -1;
    recording::Current().pick = [&](TPopupMenu&, TPoint) -> TMenuItem* {
        releasesWhenOpened = recording::Current().captureReleases;
        // No item means the menu was dismissed: neither the mark nor the handler may react. The
        // count was taken just before, while the menu was open, which proves that the release came
        // first and not after the choice.
        return nullptr;
    };
    menu->Popup(300, 400);
    EXPECT_FALSE(clicked);
    EXPECT_FALSE(item->Checked);
    EXPECT_EQ(releasesWhenOpened, 1);
    EXPECT_EQ(recording::Current().menusOpenedAt, (std::vector<TPoint>{{300, 400}}));
}

} // namespace
