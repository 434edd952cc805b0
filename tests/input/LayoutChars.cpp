// zt_layout_chars LAYOUT: prints every printable character the layout's
// first group types (the blank left out), as one line of UTF-8, for the
// end-to-end paste of a whole repertoire. Exit status 1 without a keymap.
#include "input/ZocHidKeyMap.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    const auto map = ZocHidKeyMap::Create(argv[1]);
    if (!map)
        return 1;
    std::string text;
    for (char32_t c : map->GetCharacters())
        if (c != ' ')
            text += ZocHidKeyMap::EncodeUtf8(c);
    std::printf("%s\n", text.c_str());
    return 0;
}
