/*
 * Builds two hash maps from a card layout, socket to number and number to socket, and answers
 * lookups from them. The constructor fills both through one helper, so they mirror each other, and
 * nothing changes them afterwards. Separately, one mutex-guarded pointer holds the layout that
 * applies to the whole process.
 */
#include "Numbering.h"

#include <atomic>
#include <mutex>

namespace Vantrel::Sim {

namespace {
std::mutex layoutMutex;
std::shared_ptr<const Numbering> processLayout;

enum Kind { Sensor = 2, Slot = 3, AnalogIn = 4, AnalogOut = 5, DigitalIn = 6, DigitalOut = 7, Coil = 8 };
}

int Numbering::Kind(int cardType)
{
    switch (cardType) {
    case 2: return Sensor;
    case 3: return Slot;
    case 4: return AnalogIn;
    case 5: return AnalogOut;
    case 6: return DigitalIn;
    case 7: return DigitalOut;
    case 8:
    case 9: return Coil;
    default: return -1;
    }
}

// Packs kind from bit 48, chassis from bit 32 and value into the low 32 bits: Key(4, 1, 8) is
// 0x0004000100000008. Chassis must stay below 65536, or it would run into the kind.
uint64_t Numbering::Key(int kind, int chassis, int value)
{
    return (uint64_t(uint32_t(kind)) << 48) | (uint64_t(uint32_t(chassis)) << 32) | uint32_t(value);
}

Numbering::Numbering(const std::vector<std::vector<int>>& cards)
{
    auto add = [this](int kind, int c, int socket, int number) {
        m_toNumber[Key(kind, c, socket)] = number;
        // The number already includes the chassis, so the reverse key uses chassis 0.
        m_toSocket[Key(kind, 0, number)] = {c, socket};
    };
    for (int c = 0; c < int(cards.size()); ++c) {
        int aiRank = 0, aoRank = 0, diRank = 0, doRank = 0, coilRank = 0;
        for (int s = 0; s < int(cards[c].size()); ++s) {
            switch (cards[c][s]) {
            case 2:
                for (int p = 0; p < 4; ++p)
                    add(Sensor, c, 4 * s + p, 64 * c + 4 * s + p + 1);
                break;
            case 3:
                add(Slot, c, s, 16 * c + s + 1);
                break;
            // Ranks count only cards of the same family in this chassis: if the first type 4 card
            // of chassis 1 sits in slot 2, its sockets 8 to 11 get the numbers 65 to 68.
            case 4:
                for (int p = 0; p < 4; ++p)
                    add(AnalogIn, c, 4 * s + p, 64 * c + ++aiRank);
                break;
            case 5:
                for (int p = 0; p < 4; ++p)
                    add(AnalogOut, c, 4 * s + p, 64 * c + ++aoRank);
                break;
            case 6:
                add(DigitalIn, c, s, 16 * c + ++diRank);
                break;
            case 7:
                add(DigitalOut, c, s, 16 * c + ++doRank);
                break;
            case 8:
                for (int p = 0; p < 6; ++p)
                    add(Coil, c, 6 * s + p, 96 * c + ++coilRank);
                break;
            // This card takes a slot number as well as six coil numbers.
            case 9:
                add(Slot, c, s, 16 * c + s + 1);
                for (int p = 0; p < 6; ++p)
                    add(Coil, c, 6 * s + p, 96 * c + ++coilRank);
                break;
            default:
                break;
            }
        }
    }
}

// On failure the output keeps its old value; a null pointer just tests whether the socket exists.
bool Numbering::SocketToNumber(int cardType, int chassis, int socket, int* number) const
{
    const int kind = Kind(cardType);
    if (kind < 0 || chassis < 0 || socket < 0)
        return false;
    auto it = m_toNumber.find(Key(kind, chassis, socket));
    if (it == m_toNumber.end())
        return false;
    if (number)
        *number = it->second;
    return true;
}

bool Numbering::NumberToSocket(int cardType, int number, int* chassis, int* socket) const
{
    const int kind = Kind(cardType);
    if (kind < 0 || number < 1)
        return false;
    auto it = m_toSocket.find(Key(kind, 0, number));
    if (it == m_toSocket.end())
        return false;
    if (chassis)
        *chassis = it->second.first;
    if (socket)
        *socket = it->second.second;
    return true;
}

void Numbering::SetProcessLayout(std::shared_ptr<const Numbering> layout)
{
    // Callers that already hold the previous layout keep it alive through their own shared
    // pointer.
    std::lock_guard lock(layoutMutex);
    processLayout = std::move(layout);
}

std::shared_ptr<const Numbering> Numbering::ProcessLayout()
{
    std::lock_guard lock(layoutMutex);
    return processLayout;
}

} // namespace Vantrel::Sim
