#pragma once

// What the epoch and spectrum renderers share: their colours, the frame set-up
// they both start with, and the build of their embedded shader program.

#include <QByteArray>
#include <QColor>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QSize>

#include <spdlog/spdlog.h>

#include <array>

namespace graphdraw {

inline const QColor kBackground{0xF5, 0xF6, 0xF6};
inline const QColor kMinorGrid{210, 210, 210};
inline const QColor kMajorGrid{150, 150, 150};

// Curve colours, used in turn (the spectrum legend shows the same list).
inline const std::array<QColor, 8> kLinePalette{
    QColor(0x17, 0xBE, 0xCF), QColor(0xD6, 0x4D, 0x99), QColor(0x55, 0xA3, 0x42), QColor(0xFF, 0x93, 0x29),
    QColor(0x94, 0x67, 0xBD), QColor(0x8C, 0x56, 0x4B), QColor(0x82, 0x82, 0x17), QColor(0x1F, 0x77, 0xB4)};

// A framebuffer of that size with 4 samples and a combined depth-stencil attachment.
QOpenGLFramebufferObject* multisampledFramebuffer(const QSize& size);

// The state a renderer sets in every frame (Qt Quick shares the context) and
// the clear to the graph background.
void beginFrame(QOpenGLFunctions& gl, const QSize& size);

// Compiles and links the program; a refusal is logged once with the driver's
// log ("Error compiling vertex shader <renderer>: ...") and gives false.
bool buildProgram(QOpenGLShaderProgram& program, const char* renderer, const QByteArray& vertex,
                  const QByteArray& fragment, spdlog::logger& log);

} // namespace graphdraw
