/*
 * Turns a shader description into a linked program in one pass: vertex source, fragment source,
 * link, then uniform lookup; the first stage to fail ends the build with an exception.
 */
#include "graphs/ShaderProgram.h"

#include <QOpenGLShaderProgram>

void BuildShaderProgram(ShaderProgramDesc& desc)
{
    desc.program = new QOpenGLShaderProgram();
    QOpenGLShaderProgram& p = *desc.program;
    if (!p.addShaderFromSourceFile(QOpenGLShader::Vertex, desc.vertexPath))
        throw OpenGLException(QStringLiteral("Error compiling vertex shader %1:\n%2").arg(desc.vertexPath, p.log()),
                              QStringLiteral("create"));
    if (!p.addShaderFromSourceFile(QOpenGLShader::Fragment, desc.fragmentPath))
        throw OpenGLException(
            QStringLiteral("Error compiling fragment shader %1:\n%2").arg(desc.fragmentPath, p.log()),
            QStringLiteral("create"));
    if (!p.link())
        throw OpenGLException(QStringLiteral("Shader linker error:\n%1").arg(p.log()), QStringLiteral("create"));
    // Locations exist only once the link has succeeded. Clearing first keeps entry i paired with
    // name i when the same description is built again.
    desc.uniformLocations.clear();
    for (const QString& name : desc.uniformNames)
        desc.uniformLocations.append(p.uniformLocation(name));
}
