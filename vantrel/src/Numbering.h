#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace Vantrel::Sim {

// Number <-> (chassis, socket) for every card type of one system's card layout:
//   sensor 64c + 4s + p + 1 (socket 4s + p); slot/helmet 16c + s + 1 (socket s);
//   AI, AO 64c + rank + 1 (socket 4s + p); DI, DO 16c + rank + 1 (socket s);
//   HPI coil 96c + rank + 1 (socket 6s + p), cards 8 and 9 sharing the numbering.
class Numbering {
public:
    // cards[c][s] = card type of slot s of chassis c.
    explicit Numbering(const std::vector<std::vector<int>>& cards);

    bool SocketToNumber(int cardType, int chassis, int socket, int* number) const;
    bool NumberToSocket(int cardType, int number, int* chassis, int* socket) const;

    // The layout used by the static stream-name functions (the last system started,
    // or the first one configured).
    static void SetProcessLayout(std::shared_ptr<const Numbering> layout);
    static std::shared_ptr<const Numbering> ProcessLayout();

private:
    static int Kind(int cardType); // numbering family of a card-type argument
    static uint64_t Key(int kind, int chassis, int socket);

    std::unordered_map<uint64_t, int> m_toNumber;
    std::unordered_map<uint64_t, std::pair<int, int>> m_toSocket;
};

} // namespace Vantrel::Sim
