// Console commands for the device's streams and triggers.

#include "backend/console/ConsoleCommands.h"

#include "app/Logging.h"
#include "backend/console/internal/ConsoleParsing.h"

#include <vantrel/System.h>

#include <cstdint>

// Arguments are checked in stages: "ls" needs nothing more, every other action needs a valid
// stream type and a fourth word. That word is a number for "mux" and "rate", and a channel list
// for the actions below them.
bool ConsoleCommands::streamCtl(const QStringList& tokens)
{
    if (tokens.size() < 2)
        return false;
    const QString& action = tokens[1];
    if (action == QStringLiteral("ls")) {
        static const QString names = QStringLiteral("bz, by, bx, ain, aout");
        eventLog.logInfo(names);
        return true;
    }
    if (tokens.size() < 3)
        return false;
    auto log = vantrel::log::get("GUIBackend");
    // Read before the fourth word is asked for, so a wrong stream name is logged even on a line
    // that is too short.
    const auto streamType = console::readStreamType(tokens[2], true, false);
    if (!streamType) {
        log->error("Invalid stream name: {}", tokens[2].toStdString());
        return false;
    }
    if (tokens.size() < 4)
        return false;
    if (action == QStringLiteral("mux")) {
        const auto value = console::readUnsigned(tokens[3]);
        if (!value || !systemReady())
            return false;
        session.system->SetStreamMux(*streamType, *value);
        return true;
    }
    if (action == QStringLiteral("rate")) {
        const auto rate = console::readReal(tokens[3]);
        if (!rate || !systemReady())
            return false;
        session.system->SetStreamRate(*streamType, *rate);
        return true;
    }
    // "mux" and "rate" have returned by now, so their number is never read as a channel list. The
    // list is resolved against the stream type and the current sensor selection, and an empty
    // outcome fails before any device call.
    const std::vector<int> channels = console::channelList(tokens[3], *streamType, actions.selectedSensorNumbers());
    if (channels.empty()) {
        log->error("No valid channels in: {}", tokens[3].toStdString());
        return false;
    }
    if (action == QStringLiteral("enable") || action == QStringLiteral("disable")) {
        // A refusal is the guard's warning, not a failed line.
        if (gate.refuseWhileBusy(QStringLiteral("enable/disable stream")))
            return true;
        if (!systemReady())
            return false;
        session.system->EnableStreams(action == QStringLiteral("enable"), *streamType, channels, false);
        return true;
    }
    // Differs from "enable" in the call by its last argument, which is true here and false there.
    if (action == QStringLiteral("set")) {
        if (!systemReady())
            return false;
        session.system->EnableStreams(true, *streamType, channels, true);
        return true;
    }
    // An unknown action gets this far only with a valid type and channels; otherwise one of the
    // earlier checks has already failed the line.
    return false;
}

// The word after the trigger index decides how many more are needed: none for "disable", exactly
// channel, condition and mask for "digitalin", and channel, threshold and an optional comparison
// for the analog kinds. The device's own answer becomes the command's result.
bool ConsoleCommands::triggerCtl(const QStringList& tokens)
{
    const qsizetype n = tokens.size();
    if (n < 3)
        return false;
    const auto index = console::readInt(tokens[1]);
    if (!index)
        return false;
    // Only this word and the comparison word are lowercased here; the digital condition is passed
    // on as typed.
    const QString kind = tokens[2].toLower();
    if (kind == QStringLiteral("disable"))
        return systemReady() && session.system->DisableTrigger(*index);
    if (n == 3)
        return false;
    const auto channel = console::readInt(tokens[3]);
    if (!channel)
        return false;
    if (kind == QStringLiteral("digitalin")) {
        if (n != 6)
            return false;
        const auto condition = console::triggerConditionOf(tokens[4]);
        const QString& maskText = tokens[5];
        // A mask starting with "0x" is read as 64 bits and then range-checked, so 0x1FFFFFFFF is
        // refused rather than cut down to 32 bits. Anything else goes through the plain unsigned
        // reader. "0x10" gives 16.
        std::optional<uint32_t> mask;
        if (!maskText.startsWith(QStringLiteral("0x")))
            mask = console::readUnsigned(maskText);
        else if (const auto wide = console::readHex64(maskText); wide && *wide <= UINT32_MAX)
            mask = static_cast<uint32_t>(*wide);
        // The order matters: mask is dereferenced only after it is known to hold a value. A mask
        // of 0 selects no bits and is refused.
        if (!condition || !mask || *mask == 0 || !systemReady())
            return false;
        return session.system->ConfigureDigitalTrigger(*index, std::string(), *channel, *condition, *mask, true);
    }
    if (kind == QStringLiteral("analogin") || kind == QStringLiteral("analogout")) {
        if (n == 4)
            return false;
        const auto threshold = console::readReal(tokens[4]);
        if (!threshold)
            return false;
        // Without a comparison word the trigger uses 1, the same value as "greaterthan".
        int comparison = 1;
        if (n == 6) {
            // A prefix of the word; anything else passes 0, which the device refuses.
            const QString word = tokens[5].toLower();
            // "g" and "Greater" give 1 and "less" gives 2, but "gt" is no prefix of either word
            // and gives 0.
            if (QStringLiteral("greaterthan").startsWith(word))
                comparison = 1;
            else if (QStringLiteral("lessthan").startsWith(word))
                comparison = 2;
            else
                comparison = 0;
        }
        if (!systemReady())
            return false;
        // Both analog kinds share this call; the last argument is true for "analogin" and false
        // for "analogout".
        return session.system->ConfigureAnalogTrigger(*index, std::string(), *channel, comparison, *threshold,
            kind == QStringLiteral("analogin"));
    }
    return false;
}
