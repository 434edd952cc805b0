/*
 * Reads the keyboard layouts and their variants out of the rules file's XML by plain substring
 * search. Blocks cuts out each <layout> or <variant> element, Element takes the first named child
 * and decodes the five standard entities, and Parse joins the results into entries. Load reads the
 * whole file into memory and hands it to Parse. Matches lowercases an entry and checks each filter
 * word against it.
 */
#include "input/ZocKeyboardLayouts.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

namespace {
// The text of the first <tag>...</tag> inside [from, to) of `xml`, entities
// decoded; empty when there is none.
std::string Element(std::string_view xml, const char* tag) {
    const std::string open = std::string("<") + tag + ">", close = std::string("</") + tag + ">";
    const size_t start = xml.find(open);
    if (start == std::string_view::npos)
        return {};
    const size_t end = xml.find(close, start + open.size());
    if (end == std::string_view::npos)
        return {};
    std::string_view raw = xml.substr(start + open.size(), end - start - open.size());
    std::string text;
    static const struct {
        const char* entity;
        char c;
    } kEntities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    // Decoding is one pass from left to right and a decoded '&' is never looked at again, so
    // "&amp;lt;" becomes "&lt;". An unknown entity, such as a numeric one, is copied as it stands.
    for (size_t i = 0; i < raw.size();) {
        bool decoded = false;
        if (raw[i] == '&') {
            for (const auto& e : kEntities) {
                const std::string_view entity(e.entity);
                if (raw.substr(i, entity.size()) == entity) {
                    text += e.c;
                    i += entity.size();
                    decoded = true;
                    break;
                }
            }
        }
        if (!decoded)
            text += raw[i++];
    }
    return text;
}

// Each <tag>...</tag> block of `xml` in order.
std::vector<std::string_view> Blocks(std::string_view xml, const char* tag) {
    const std::string open = std::string("<") + tag + ">", close = std::string("</") + tag + ">";
    std::vector<std::string_view> blocks;
    size_t at = 0;
    // Each search starts after the previous closing tag, so blocks never overlap; a block whose
    // closing tag is missing ends the list.
    while ((at = xml.find(open, at)) != std::string_view::npos) {
        const size_t end = xml.find(close, at);
        if (end == std::string_view::npos)
            break;
        blocks.push_back(xml.substr(at + open.size(), end - at - open.size()));
        at = end + close.size();
    }
    return blocks;
}

std::string Lower(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char keeps tolower defined for bytes above 0x7F.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}
} // namespace

std::vector<ZocKeyboardLayouts::Entry> ZocKeyboardLayouts::Parse(std::string_view xml) {
    std::vector<Entry> entries;
    const size_t list = xml.find("<layoutList>");
    if (list == std::string_view::npos)
        return entries;
    // Anything before <layoutList> is cut off, so a <layout> tag is only looked for from there on.
    xml = xml.substr(list);
    for (std::string_view layout : Blocks(xml, "layout")) {
        const size_t variants = layout.find("<variantList>");
        // The layout's own name and description are looked up only before <variantList>; otherwise
        // Element could return the first variant's name. E.g. layout "de" with variant
        // "nodeadkeys" yields "de", then "de(nodeadkeys)".
        const std::string_view own = layout.substr(0, variants);
        const std::string name = Element(own, "name");
        if (name.empty())
            continue;
        entries.push_back({name, Element(own, "description")});
        if (variants == std::string_view::npos)
            continue;
        for (std::string_view variant : Blocks(layout.substr(variants), "variant")) {
            const std::string variantName = Element(variant, "name");
            if (!variantName.empty())
                entries.push_back({name + "(" + variantName + ")", Element(variant, "description")});
        }
    }
    return entries;
}

std::vector<ZocKeyboardLayouts::Entry> ZocKeyboardLayouts::Load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::ostringstream text;
    text << in.rdbuf();
    return Parse(text.str());
}

bool ZocKeyboardLayouts::Matches(const Entry& entry, std::string_view filter) {
    // Every word must occur somewhere in the name plus description, and an empty or blank filter
    // matches every entry. E.g. "ger dead" matches "de(nodeadkeys) german (no dead keys)".
    const std::string haystack = Lower(entry.name + " " + entry.description);
    std::istringstream words{std::string(filter)};
    std::string word;
    while (words >> word)
        if (haystack.find(Lower(word)) == std::string::npos)
            return false;
    return true;
}
