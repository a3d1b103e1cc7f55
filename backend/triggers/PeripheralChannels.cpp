/*
 * Turns clicks, task filters and device announcements into stream switches and indicator signals
 * for four kinds of port. One set per kind holds the numbers of the ports that stream. toggle()
 * and streamOnly() read these sets and ask the system to switch streams, but don't write them;
 * announce() adds and removes numbers, and reset() empties the sets. Sockets and port numbers are
 * converted by the system, with the card type from the kind's PortKind entry. Without a system, no
 * streams are switched and no indicators are signalled.
 */
#include "backend/triggers/PeripheralChannels.h"

#include "app/Logging.h"
#include "backend/DeviceSession.h"
#include "backend/OperationGate.h"

#include <vantrel/StreamID.h>
#include <vantrel/System.h>

#include <utility>

namespace {

using B = Vantrel::StreamIDBase;
using Port = PeripheralChannels::Port;

// What sets the kinds of port apart: the card that carries them, their
// streams, and their names in the log.
struct PortKind {
    // Goes into both conversions between socket and number, so a port number has meaning only
    // together with its kind.
    int cardType;
    // announce() accepts this base type alone. For a coil it is the kHpiOut stream, so a kHpiIn
    // announcement leaves the set as it is.
    uint32_t baseType;
    const char* operation;   // of the busy refusal
    const char* toggleLog;   // the toggle's log line
    bool toggleLogsAtDebug;
    const char* channelLabel; // the announcement's log line
    const char* filterLabel;  // the task channel filter's log line
};

// The entries are function statics, so the returned reference stays valid after the call. A value
// without its own case ends at the coil's entry, so a new kind of port needs a case here and in
// active().
const PortKind& kindOf(Port port)
{
    static const PortKind analogInput{4, B::kAin, "toggle analog input", "toggleAnalogInput", false, "ain", "analog input"};
    static const PortKind analogOutput{
        5, B::kAout, "toggle analog output", "toggleAnalogOutput", true, "aout", "analog output"};
    static const PortKind digitalInput{
        6, B::kDin, "toggle digital input", "toggleDigitalInput", true, "din", "digital input"};
    static const PortKind hpiCoil{8, B::kHpiOut, "toggle HPI", "toggleHpi", false, "hpi", "HPI coil"};
    switch (port) {
    case Port::AnalogInput:
        return analogInput;
    case Port::AnalogOutput:
        return analogOutput;
    case Port::DigitalInput:
        return digitalInput;
    case Port::HpiCoil:
        break;
    }
    return hpiCoil;
}

} // namespace

PeripheralChannels::PeripheralChannels(DeviceSession& session, OperationGate& gate)
    : session(session)
    , gate(gate)
{
}

void PeripheralChannels::toggle(Port port, int chassis, int socket)
{
    const PortKind& kind = kindOf(port);
    // Asked before the log line, so a refused click is not logged as a toggle.
    if (gate.refuseWhileBusy(QString::fromLatin1(kind.operation)))
        return;
    auto logger = vantrel::log::get("GUIBackend");
    logger->log(kind.toggleLogsAtDebug ? spdlog::level::debug : spdlog::level::info, "{} c: {} sock: {}",
        kind.toggleLog, chassis, socket);
    if (!session.system)
        return;
    int number = 0;
    if (!session.system->SocketToNumber(kind.cardType, chassis, socket, &number))
        return;
    // The direction comes from the announced state: with {2, 5} streaming, a click on port 5 asks
    // for off and a click on port 3 asks for on. Until announce() has changed the set, another
    // click asks for the same direction again.
    const bool enable = active(port).count(number) == 0;
    if (port == Port::HpiCoil) {
        // A coil drives and is measured: both of its streams follow.
        logger->info("toggleHpi num: {}", number);
        session.system->EnableStreams(enable, static_cast<int>(B::kHpiOut), {number}, false);
        session.system->EnableStreams(enable, static_cast<int>(B::kHpiIn), {number}, false);
        return;
    }
    session.system->EnableStreams(enable, static_cast<int>(kind.baseType), {number}, false);
}

// Repeated announcements are harmless to the set, since inserting a present number or erasing an
// absent one does nothing; the log line and the indicator signal are still sent.
void PeripheralChannels::announce(Port port, bool enabled, uint32_t streamValue)
{
    const PortKind& kind = kindOf(port);
    if (!session.system || B::GetBaseStreamType(streamValue) != kind.baseType)
        return;
    int number = 0;
    if (!session.system->SocketToNumber(kind.cardType, static_cast<int>(B::GetChassis(streamValue)),
            static_cast<int>(B::GetAccessorySocket(streamValue)), &number))
        return;
    if (enabled)
        activeSet(port).insert(number);
    else
        activeSet(port).erase(number);
    vantrel::log::get("GUIBackend")->info("{} {} chan: {}", enabled ? "Enable" : "Disable", kind.channelLabel, number);
    showIndicator(port, enabled, number);
}

// Returns the live set, not a copy. A caller that loops over it while announcements can arrive
// must copy it first.
const std::set<int>& PeripheralChannels::active(Port port) const
{
    switch (port) {
    case Port::AnalogInput:
        return analogInputs;
    case Port::AnalogOutput:
        return analogOutputs;
    case Port::DigitalInput:
        return digitalInputs;
    case Port::HpiCoil:
        break;
    }
    return hpiCoils;
}

// Reuses the switch of active(). Casting const away is valid because this method is not const, so
// the sets it reaches are not const objects.
std::set<int>& PeripheralChannels::activeSet(Port port)
{
    return const_cast<std::set<int>&>(std::as_const(*this).active(port));
}

// Sends only the differences: with {1, 2} wanted and {2, 3} streaming, port 1 is switched on, port
// 3 off, and port 2 is left running without interruption. An empty `wanted` switches off each port
// of the kind that streams.
void PeripheralChannels::streamOnly(Port port, const std::set<int>& wanted)
{
    if (!session.system)
        return;
    const PortKind& kind = kindOf(port);
    auto logger = vantrel::log::get("GUIBackend");
    // A copy: the device may announce streams while these calls run.
    const std::set<int> activeNow = active(port);
    for (int number : wanted) {
        if (activeNow.count(number) > 0)
            continue;
        logger->info("Task channel filter enabling {} {}", kind.filterLabel, number);
        session.system->EnableStreams(true, static_cast<int>(kind.baseType), {number}, false);
    }
    for (int number : activeNow) {
        if (wanted.count(number) > 0)
            continue;
        logger->info("Task channel filter disabling {} {}", kind.filterLabel, number);
        session.system->EnableStreams(false, static_cast<int>(kind.baseType), {number}, false);
    }
}

// Only signals the view from the sets already kept; nothing is sent to the device and the sets
// don't change.
void PeripheralChannels::showActiveIndicators()
{
    for (int number : analogInputs)
        showIndicator(Port::AnalogInput, true, number);
    for (int number : analogOutputs)
        showIndicator(Port::AnalogOutput, true, number);
    for (int number : hpiCoils) {
        vantrel::log::get("GUIBackend")->info("Enable hpi chan: {}", number);
        showIndicator(Port::HpiCoil, true, number);
    }
    for (int number : digitalInputs)
        showIndicator(Port::DigitalInput, true, number);
}

// Sends no signals and no stream switches, so indicators already lit are not changed from here.
void PeripheralChannels::reset()
{
    analogInputs.clear();
    analogOutputs.clear();
    digitalInputs.clear();
    hpiCoils.clear();
}

void PeripheralChannels::showIndicator(Port port, bool active, int number)
{
    if (!session.system)
        return;
    int chassis = 0;
    int socket = 0;
    // A number the system cannot place has no socket to light, so no signal is sent.
    if (!session.system->NumberToSocket(kindOf(port).cardType, number, &chassis, &socket))
        return;
    const QString color = active ? QStringLiteral("blue") : QStringLiteral("disabled");
    switch (port) {
    case Port::AnalogInput:
    case Port::AnalogOutput:
        Q_EMIT performBlinkAnalog(chassis, socket, color, BlinkStatusClass::BlinkOff);
        break;
    case Port::DigitalInput:
        Q_EMIT performBlinkDigital(chassis, socket, color, BlinkStatusClass::BlinkOff);
        break;
    case Port::HpiCoil:
        Q_EMIT performBlinkHPI(chassis, socket, color, BlinkStatusClass::BlinkOff);
        break;
    }
}
