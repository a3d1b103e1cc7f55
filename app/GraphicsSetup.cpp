#include "app/GraphicsSetup.h"

#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSurfaceFormat>

namespace vantrelapp {

void setDefaultGraphicsFormat()
{
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(4, 5);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setOption(QSurfaceFormat::DeprecatedFunctions);
    format.setDepthBufferSize(24);
    format.setStencilBufferSize(8);
    QSurfaceFormat::setDefaultFormat(format);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
}

} // namespace vantrelapp
