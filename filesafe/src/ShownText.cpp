#include "filesafe/ShownText.h"

#include "Utf8Character.h"

#include <cstdio>
#include <optional>

namespace filesafe {
namespace {

constexpr std::string_view kOpenQuote = "\u201C";
constexpr std::string_view kCloseQuote = "\u201D";
constexpr std::string_view kEllipsis = "\u2026";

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

void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Marks that read as the end (or start) of a quotation set in “ ”.
bool looksLikeDoubleQuote(char32_t cp)
{
    switch (cp) {
    case 0x0022: // "
    case 0x02BA: case 0x02DD: case 0x02EE: // modifier letters: double prime, double acute, apostrophe
    case 0x05F4: // Hebrew gershayim
    case 0x201C: case 0x201D: case 0x201E: case 0x201F:
    case 0x2033: case 0x2036: // double primes
    case 0x275D: case 0x275E: case 0x2760: // ornaments
    case 0x3003: case 0x301D: case 0x301E: case 0x301F:
    case 0xFF02: // fullwidth "
    case 0x1F676: case 0x1F677: case 0x1F678:
        return true;
    default:
        return false;
    }
}

enum class Form { Alone, Quoted, Message, Lines };

// How one character of the input is shown: as it is (a view of the input) or
// as an escape written into `escape`.
std::string_view pieceOf(std::string_view utf8, std::size_t at, Form form, std::size_t& length, char (&escape)[16])
{
    const std::optional<Utf8Character> c = utf8CharacterAt(utf8, at);
    if (!c) {
        length = 1;
        std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(static_cast<unsigned char>(utf8[at])));
        return escape;
    }
    length = c->length;
    const char32_t cp = c->code;
    if (cp == '\\')
        return form == Form::Message ? std::string_view("\\") : std::string_view("\\\\");
    if (!actsInsteadOfShowing(cp) && !(form == Form::Quoted && looksLikeDoubleQuote(cp)))
        return utf8.substr(at, length);
    if (form == Form::Lines && cp == '\n')
        return "\n";
    if (form == Form::Lines && cp == '\r' && utf8.substr(at + 1, 1) == "\n") {
        length = 2; // a break as Windows writes it
        return "\n";
    }
    switch (cp) {
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    default: break;
    }
    if (cp <= 0xFFFF)
        std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(cp));
    else
        std::snprintf(escape, sizeof escape, "\\U%08X", static_cast<unsigned>(cp));
    return escape;
}

// The characters (an undecodable byte counting as one) from `at` to the end.
std::size_t charactersFrom(std::string_view utf8, std::size_t at)
{
    std::size_t count = 0;
    while (at < utf8.size()) {
        const std::optional<Utf8Character> c = utf8CharacterAt(utf8, at);
        at += c ? c->length : 1;
        ++count;
    }
    return count;
}

// `utf8` shown in `form` and appended to `shown`, cut at `limit` characters.
// Only what is shown is escaped; the rest is only counted, so a text of any
// length costs one pass and a line's worth of memory.
void appendShown(std::string& shown, std::string_view utf8, std::size_t limit, Form form)
{
    std::size_t characters = 0;
    char escape[16];
    for (std::size_t at = 0; at < utf8.size();) {
        std::size_t length = 0;
        const std::string_view piece = pieceOf(utf8, at, form, length, escape);
        // An escape counts as the characters it shows.
        const bool escaped = piece.size() > 1 && piece.front() == '\\';
        const std::size_t width = escaped ? piece.size() : 1;
        if (characters + width > limit) {
            const std::size_t left = charactersFrom(utf8, at);
            shown += kEllipsis;
            shown += "[" + std::to_string(left) + (left == 1 ? " more character]" : " more characters]");
            return;
        }
        shown += piece;
        characters += width;
        at += length;
    }
}

} // namespace

std::string shownText(std::string_view utf8, std::size_t limit)
{
    std::string shown;
    appendShown(shown, utf8, limit, Form::Alone);
    return shown;
}

std::string quotedText(std::string_view utf8, std::size_t limit)
{
    std::string shown(kOpenQuote);
    appendShown(shown, utf8, limit, Form::Quoted);
    shown += kCloseQuote;
    return shown;
}

std::string shownMessage(std::string_view utf8, std::size_t limit)
{
    std::string shown;
    appendShown(shown, utf8, limit, Form::Message);
    return shown;
}

std::string shownLines(std::string_view utf8, std::size_t limit)
{
    std::string shown;
    appendShown(shown, utf8, limit, Form::Lines);
    return shown;
}

std::string typedText(std::string_view shown)
{
    std::string typed;
    typed.reserve(shown.size());
    const auto hexAt = [&](std::size_t at, std::size_t digits) -> std::optional<unsigned long> {
        if (at + digits > shown.size())
            return std::nullopt;
        unsigned long value = 0;
        for (std::size_t i = at; i < at + digits; ++i) {
            const char c = shown[i];
            const int digit = c >= '0' && c <= '9' ? c - '0'
                : c >= 'A' && c <= 'F'             ? c - 'A' + 10
                : c >= 'a' && c <= 'f'             ? c - 'a' + 10
                                                   : -1;
            if (digit < 0)
                return std::nullopt;
            value = value * 16 + static_cast<unsigned long>(digit);
        }
        return value;
    };
    for (std::size_t at = 0; at < shown.size();) {
        if (shown[at] != '\\' || at + 1 == shown.size()) {
            typed += shown[at++];
            continue;
        }
        const char kind = shown[at + 1];
        if (kind == '\\' || kind == 'n' || kind == 'r' || kind == 't') {
            typed += kind == 'n' ? '\n' : kind == 'r' ? '\r' : kind == 't' ? '\t' : '\\';
            at += 2;
            continue;
        }
        const std::size_t digits = kind == 'x' ? 2 : kind == 'u' ? 4 : kind == 'U' ? 8 : 0;
        const std::optional<unsigned long> code = digits ? hexAt(at + 2, digits) : std::nullopt;
        if (!code || (kind != 'x' && (*code > 0x10FFFF || (*code >= 0xD800 && *code <= 0xDFFF)))) {
            typed += shown[at++]; // a backslash the operator typed
            continue;
        }
        if (kind == 'x')
            typed += static_cast<char>(*code);
        else
            appendUtf8(typed, static_cast<char32_t>(*code));
        at += 2 + digits;
    }
    return typed;
}

} // namespace filesafe
