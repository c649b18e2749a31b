// Every text the program shows, written once. Each must exist in code page 932.
#pragma once

#include <string_view>

namespace texts {

inline constexpr std::string_view Title = "ヌベラーポヌカ";

// The ampersand marks the access key of a menu caption. The four commands use K, S, W and O, so no
// two share a key.
inline constexpr std::string_view ksk1Caption = "&ksk";
inline constexpr std::string_view kwsk1Caption = "kw&sk";
// Only the first w is ASCII and can serve as the access key; the others are full-width letters.
inline constexpr std::string_view N2Caption = "ちょ&wｗｗｗｗｗｗ";
// A lone hyphen turns the item into a separator line.
inline constexpr std::string_view N1Caption = "-";
inline constexpr std::string_view o1Caption = "糞ソフトｵﾜﾀ＼(＾&o＾)／";

inline constexpr std::string_view DefinitionsCaption = "kwsk";
inline constexpr std::string_view DefinitionsText =
    "ヌベラー:\r\n"
    "ダチョウ目ヌベラー科の鳥。\r\n"
    "頭高1.5メートル内外。\r\n"
    "ダチョウより首が太くて短く、足も短い。\r\n"
    "\r\n"
    "ポヌカ：\r\n"
    "スズキ目ポヌカ科のうち、ポヌカ類の海魚の総称。\r\n"
    "全長40～50センチメートルほど。\r\n"
    "体は紡錘形で、やや側扁する。";

inline constexpr std::string_view ApologyCaption = "ちょｗｗｗｗｗｗｗｗｗｗ";
inline constexpr std::string_view ApologyText = "正直すまんかった。\r\n"
                                                "ポヌカをむしゃむしゃしていて思いついた。\r\n"
                                                "今は反省している。";

inline constexpr std::string_view FormCaption = "Form1";
inline constexpr std::string_view FormFontName = "ＭＳ Ｐゴシック";

} // namespace texts
