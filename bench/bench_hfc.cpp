// Homogeneous field correction on the largest system's bz/by geometry: the
// residual of a simulated homogeneous field (and of a homogeneous field plus a
// linear gradient) after order 1 and order 2, in dB (20 log10 of RMS after
// over RMS before), with the exact geometry and with a localisation error of
// 1 mm and 1 degree per sensor; and the time to compute the projectors.
#include "data/HfcProjector.h"

#include "LargestSystem.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

namespace {

double rms(const Eigen::VectorXd& v)
{
    return std::sqrt(v.squaredNorm() / v.size());
}

Eigen::VectorXd readings(const bench::System& s, const Eigen::Vector3d& field, const Eigen::Matrix3d& gradient)
{
    Eigen::VectorXd b(s.positions.rows());
    for (Eigen::Index i = 0; i < b.size(); ++i)
        b(i) = s.orientations.row(i).dot(field + gradient * s.positions.row(i).transpose());
    return b;
}

// Each sensor displaced by 1 mm and its axes turned by 1 degree, in random directions.
void mislocalise(bench::System& s, std::mt19937& rng)
{
    std::normal_distribution<double> normal;
    for (Eigen::Index i = 0; i < s.positions.rows(); ++i) {
        const Eigen::Vector3d shift = Eigen::Vector3d(normal(rng), normal(rng), normal(rng)).normalized() * 1e-3;
        const Eigen::Vector3d axis = Eigen::Vector3d(normal(rng), normal(rng), normal(rng)).normalized();
        const Eigen::Matrix3d turn = Eigen::AngleAxisd(M_PI / 180.0, axis).toRotationMatrix();
        s.positions.row(i) += shift.transpose();
        s.orientations.row(i) = (turn * s.orientations.row(i).transpose()).transpose();
    }
}

} // namespace

int main(int argc, char** argv)
{
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    const bench::System truth = bench::largestSystem(5000);
    std::mt19937 rng(11);
    bench::System assumed = truth;
    mislocalise(assumed, rng);

    Eigen::Matrix3d gradient;
    gradient << 0.3, 0.7, -0.2, 0.7, 0.5, 0.4, -0.2, 0.4, -0.8; // symmetric, traceless (T/m)
    gradient *= 1e-9;
    const Eigen::Vector3d field(40e-9, -25e-9, 60e-9);
    const Eigen::VectorXd uniform = readings(truth, field, Eigen::Matrix3d::Zero());
    const Eigen::VectorXd withGradient = readings(truth, field, gradient);

    std::printf("HFC residual, %ld bz/by channels of the largest system (dB, 20 log10 RMS after / RMS before)\n",
                static_cast<long>(truth.positions.rows()));
    for (const bench::System* geometry : {&truth, static_cast<const bench::System*>(&assumed)}) {
        const auto t0 = std::chrono::steady_clock::now();
        hfc::HfcProjector p;
        std::vector<uint32_t> channels = geometry->fieldStreams;
        Eigen::MatrixXd pos = geometry->positions;
        Eigen::MatrixXd dir = geometry->orientations;
        p.setSensorGeometry(std::move(channels), std::move(pos), std::move(dir));
        p.recompute();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        const char* label = geometry == &truth ? "exact geometry" : "localisation error 1 mm, 1 deg";
        for (int order : {1, 2}) {
            const Eigen::MatrixXd& m = p.matrixForOrder(order);
            std::printf("  %-32s order %d: homogeneous %8.1f dB, homogeneous + gradient %8.1f dB\n", label, order,
                        20 * std::log10(rms(m * uniform) / rms(uniform)),
                        20 * std::log10(rms(m * withGradient) / rms(withGradient)));
        }
        std::printf("  %-32s projectors computed in %.1f ms\n", label, ms);
        if (smoke)
            break;
    }
    return 0;
}
