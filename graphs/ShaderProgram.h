#pragma once

// Shader programs described by data (sources and uniform names), built once on
// the render thread and addressed afterwards by uniform index.

#include <QList>
#include <QString>

#include <exception>
#include <list>
#include <utility>

class QOpenGLShaderProgram;

// A failed OpenGL set-up step: (message, operation) pairs, newest last.
class OpenGLException : public std::exception {
public:
    OpenGLException(const QString& message, const QString& operation)
    {
        errors.emplace_back(message, operation);
    }
    ~OpenGLException() override = default;

    std::list<std::pair<QString, QString>> errors;
};

struct ShaderProgramDesc {
    QString vertexPath;
    QString fragmentPath;
    QList<QString> uniformNames;
    QList<int> uniformLocations; // same order as uniformNames; -1 for one the linker removed
    QOpenGLShaderProgram* program = nullptr; // owned by whoever keeps the description
};

// Compiles and links desc's sources into a new program (stored in desc.program
// even on failure) and fills the uniform locations. Needs a current context.
// Throws OpenGLException naming the failed stage, with the driver's log.
void BuildShaderProgram(ShaderProgramDesc& desc);
