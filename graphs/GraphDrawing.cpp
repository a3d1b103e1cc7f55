/*
 * Gives the renderers a multisampled target, a known OpenGL state at the start of a frame, and a
 * shader build that reports failures through the logger.
 */
#include "graphs/GraphDrawing.h"

namespace graphdraw {

// The caller owns the returned object; a Qt Quick renderer passes it on to Qt, which deletes it.
QOpenGLFramebufferObject* multisampledFramebuffer(const QSize& size)
{
    QOpenGLFramebufferObjectFormat format;
    format.setSamples(4);
    format.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
    return new QOpenGLFramebufferObject(size, format);
}

// Needs gl to be initialised and its context current. Blending is left off, so a renderer that
// wants it enables it afterwards.
void beginFrame(QOpenGLFunctions& gl, const QSize& size)
{
    gl.glViewport(0, 0, size.width(), size.height());
    gl.glDisable(GL_DEPTH_TEST);
    gl.glDisable(GL_STENCIL_TEST);
    gl.glDisable(GL_SCISSOR_TEST);
    gl.glDisable(GL_CULL_FACE);
    gl.glDisable(GL_BLEND);
    gl.glClearColor(kBackground.redF(), kBackground.greenF(), kBackground.blueF(), 1.0f);
    gl.glClearDepthf(1.0f);
    gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

bool buildProgram(QOpenGLShaderProgram& program, const char* renderer, const QByteArray& vertex,
                  const QByteArray& fragment, spdlog::logger& log)
{
    if (!program.addShaderFromSourceCode(QOpenGLShader::Vertex, vertex)) {
        log.error("{}", QStringLiteral("Error compiling vertex shader %1:\n%2")
                            .arg(QLatin1String(renderer), program.log()).toStdString());
        return false;
    }
    if (!program.addShaderFromSourceCode(QOpenGLShader::Fragment, fragment)) {
        log.error("{}", QStringLiteral("Error compiling fragment shader %1:\n%2")
                            .arg(QLatin1String(renderer), program.log()).toStdString());
        return false;
    }
    if (!program.link()) {
        // A lone %2 works because arg replaces the lowest-numbered marker present.
        log.error("{}", QStringLiteral("Shader linker error:\n%2").arg(program.log()).toStdString());
        return false;
    }
    return true;
}

} // namespace graphdraw
