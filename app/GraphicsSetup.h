#pragma once

namespace vantrelapp {

// OpenGL 4.5 compatibility profile with deprecated functions as the default
// surface format, and Qt Quick on its OpenGL backend: some graph shaders have no
// #version line and wide lines need the compatibility profile, which Mesa only
// hands out when asked for. Also keeps freed heap for the renderer's per-frame
// memory (see the definition). Must run before the application object exists.
void setDefaultGraphicsFormat();

} // namespace vantrelapp
