#pragma once

// The console's argument forms: tokens, the number forms, number lists, stream
// names, channel lists and output masks. Pure functions, so every command reads
// its arguments the same way and the forms can be tested without a device.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace console {

// A list never grows beyond this many numbers, and a range holding more is
// skipped: every real sensor, channel, coil and trigger number fits far below.
inline constexpr int64_t kMaxListNumbers = 65536;

// The pieces between single blanks; empty pieces are tokens too.
QStringList splitTokens(const QString& line);

// Decimal forms as Qt reads them; nothing when the token is not of the form.
std::optional<int> readInt(const QString& token);
std::optional<uint32_t> readUnsigned(const QString& token);
// Reals: non-finite values ("nan", "inf") are not of the form, so they never
// reach the device.
std::optional<double> readReal(const QString& token);
std::optional<float> readFloat(const QString& token);
// A token beginning with "0x" as a hexadecimal number, prefix included.
std::optional<uint64_t> readHex64(const QString& token);

// Appends the numbers of "1,3-5,..." in written order; unusable items are
// skipped, oversized ranges and overlong lists are cut with an error log line.
void appendNumberList(const QString& text, std::vector<int>& out);

// The stream of a console argument: an integer, or the position of a name in
// the device library's stream-type table (compared in lower case with
// `lowerCase`). With `streamctlForm` "global" is 255 and a negative integer is
// invalid; otherwise any integer passes unchanged. An empty name is never valid.
std::optional<int> readStreamType(const QString& token, bool streamctlForm, bool lowerCase);

// The channel list of "streamctl": "selected", a "0x" mask or ";"-separated
// groups of plain or "chassis:list" numbers. Only positive channel numbers
// that fit an int come out.
std::vector<int> channelList(const QString& token, int streamType, const std::set<int>& selectedSensors);

// The output mask of "aoutctl" and "hpictl": a "0x" number's low 32 bits (0
// when unreadable), else bit n-1 for each listed n from 1 to 32.
uint32_t outputMask(const QString& token);

// Card type of a "numtosocket" word (any letter case).
std::optional<int> cardTypeOfWord(const QString& word);

// Shape number of a "wavegenctl" shape text (any letter case).
std::optional<int> waveShapeOf(const QString& text);

// Digital trigger condition of a word (any letter case).
std::optional<int> triggerConditionOf(const QString& word);

} // namespace console
