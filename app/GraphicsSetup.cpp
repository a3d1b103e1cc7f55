#include "app/GraphicsSetup.h"

#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSurfaceFormat>

#include <malloc.h>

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

    // The software rasteriser builds each frame's scene in fresh heap blocks and
    // frees them after the frame; with the allocator's default trim threshold the
    // freed top of the render thread's heap went back to the kernel every frame
    // and was faulted in again on the next, which cost the live view's render
    // thread about 40 % of its time. Keep up to 64 MiB of free heap instead.
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
}

} // namespace vantrelapp
