#pragma once

#include <cmath>
#include <cstdint>

namespace Vantrel::Sim {

// Counter-based randomness: a value depends only on its inputs, so runs repeat.
inline uint64_t Mix(uint64_t x)
{
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

inline uint64_t Hash(uint64_t a, uint64_t b, uint64_t c = 0, uint64_t d = 0)
{
    return Mix(Mix(Mix(Mix(a) ^ b) ^ c) ^ d);
}

// Uniform in [0, 1).
inline double Uniform(uint64_t h)
{
    return double(h >> 11) * (1.0 / 9007199254740992.0);
}

// Standard normal from two hashes.
inline double Normal(uint64_t h)
{
    const double u1 = (double((h >> 11) | 1)) * (1.0 / 9007199254740992.0);
    const double u2 = Uniform(Mix(h));
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
}

// A fast sequential generator for the per-sample noise (xoshiro256+ seeded by Mix).
class NoiseRng {
public:
    explicit NoiseRng(uint64_t seed = 1)
    {
        for (auto& v : m_s)
            v = seed = Mix(seed);
    }
    uint64_t Next()
    {
        const uint64_t result = m_s[0] + m_s[3];
        const uint64_t t = m_s[1] << 17;
        m_s[2] ^= m_s[0];
        m_s[3] ^= m_s[1];
        m_s[1] ^= m_s[2];
        m_s[0] ^= m_s[3];
        m_s[2] ^= t;
        m_s[3] = (m_s[3] << 45) | (m_s[3] >> 19);
        return result;
    }
    // Standard normal (polar Box-Muller, caching the second value).
    double Gaussian()
    {
        if (m_hasSpare) {
            m_hasSpare = false;
            return m_spare;
        }
        double u, v, s;
        do {
            u = double(Next() >> 11) * (2.0 / 9007199254740992.0) - 1.0;
            v = double(Next() >> 11) * (2.0 / 9007199254740992.0) - 1.0;
            s = u * u + v * v;
        } while (s >= 1.0 || s == 0.0);
        const double f = std::sqrt(-2.0 * std::log(s) / s);
        m_spare = v * f;
        m_hasSpare = true;
        return u * f;
    }

private:
    uint64_t m_s[4];
    double m_spare = 0.0;
    bool m_hasSpare = false;
};

} // namespace Vantrel::Sim
