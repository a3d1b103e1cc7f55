#include "filesafe/ShownText.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

namespace filesafe {
namespace {

constexpr std::string_view kOpenQuote = "\u201C";
constexpr std::string_view kCloseQuote = "\u201D";
constexpr std::string_view kEllipsis = "\u2026";

// The code point starting at `at` and its length in bytes; nothing for a byte
// that starts no well-formed UTF-8 sequence (overlong forms and surrogates included).
std::optional<std::pair<char32_t, std::size_t>> decodeAt(std::string_view text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return std::pair{char32_t(lead), std::size_t(1)};
    std::size_t length = 0;
    char32_t cp = 0, least = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, cp = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, cp = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, cp = lead & 0x07, least = 0x10000;
    } else {
        return std::nullopt;
    }
    if (at + length > text.size())
        return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return std::nullopt;
        cp = (cp << 6) | (byte(i) & 0x3F);
    }
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return std::nullopt;
    return std::pair{cp, length};
}

// Characters that change how the text around them reads, or show as nothing.
bool actsInsteadOfShowing(char32_t cp)
{
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F))
        return true; // C0 and C1 controls, line breaks among them
    switch (cp) {
    case 0x00AD: // soft hyphen
    case 0x034F: // combining grapheme joiner
    case 0x061C: // Arabic letter mark
    case 0x115F: case 0x1160: case 0x3164: case 0xFFA0: // Hangul fillers
    case 0x180E: // Mongolian vowel separator
    case 0x2028: case 0x2029: // line and paragraph separators
    case 0xFEFF: // zero-width no-break space
        return true;
    default:
        break;
    }
    return (cp >= 0x0600 && cp <= 0x0605) || (cp >= 0x200B && cp <= 0x200F) // zero-width, LRM, RLM
        || (cp >= 0x202A && cp <= 0x202E) // embeddings and overrides
        || (cp >= 0x2060 && cp <= 0x206F) // word joiner, invisible operators, isolates
        || (cp >= 0xFFF9 && cp <= 0xFFFB) // interlinear annotation
        || (cp >= 0x1D173 && cp <= 0x1D17A) // musical format controls
        || (cp >= 0xE0000 && cp <= 0xE007F); // tags
}

std::string escapeOf(char32_t cp)
{
    switch (cp) {
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    default: break;
    }
    char out[16];
    if (cp <= 0xFFFF)
        std::snprintf(out, sizeof out, "\\u%04X", static_cast<unsigned>(cp));
    else
        std::snprintf(out, sizeof out, "\\U%08X", static_cast<unsigned>(cp));
    return out;
}

// The shown pieces of `utf8`, one per character: each as it is, or its escape.
std::vector<std::string> shownPieces(std::string_view utf8, bool escapeQuotes)
{
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < utf8.size();) {
        const auto decoded = decodeAt(utf8, at);
        if (!decoded) {
            char out[8];
            std::snprintf(out, sizeof out, "\\x%02X", static_cast<unsigned>(static_cast<unsigned char>(utf8[at])));
            pieces.emplace_back(out);
            ++at;
            continue;
        }
        const auto [cp, length] = *decoded;
        if (cp == '\\')
            pieces.emplace_back("\\\\");
        else if (actsInsteadOfShowing(cp) || (escapeQuotes && (cp == 0x201C || cp == 0x201D)))
            pieces.push_back(escapeOf(cp));
        else
            pieces.emplace_back(utf8.substr(at, length));
        at += length;
    }
    return pieces;
}

} // namespace

std::string visibleText(std::string_view utf8)
{
    std::string shown;
    for (const std::string& piece : shownPieces(utf8, false))
        shown += piece;
    return shown;
}

namespace {

// `pieces` appended to `shown` up to `limit` characters, "…" at a cut.
void appendCut(std::string& shown, const std::vector<std::string>& pieces, std::size_t limit)
{
    std::size_t characters = 0;
    for (const std::string& piece : pieces) {
        // An escape counts as the characters it shows.
        const std::size_t width = piece.size() > 1 && piece.front() == '\\' ? piece.size() : 1;
        if (characters + width > limit) {
            shown += kEllipsis;
            return;
        }
        shown += piece;
        characters += width;
    }
}

} // namespace

std::string quotedText(std::string_view utf8, std::size_t limit)
{
    std::string shown(kOpenQuote);
    appendCut(shown, shownPieces(utf8, true), limit);
    shown += kCloseQuote;
    return shown;
}

std::string boundedText(std::string_view utf8, std::size_t limit)
{
    std::string shown;
    appendCut(shown, shownPieces(utf8, false), limit);
    return shown;
}

} // namespace filesafe
