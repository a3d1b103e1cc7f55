# The folders of the application's C++ (the static library vantrel_core and the
# sanitizer trees' copies of it): each folder's .cpp and .h belong to it.
# backend/ is the QML's face and what every feature shares; each feature lies in
# a folder of its own beneath it.
set(VANTREL_CORE_FOLDERS
  app
  backend
  backend/device
  backend/sensors
  backend/localization
  backend/triggers
  backend/recording
  backend/studies
  backend/streaming
  backend/update
  backend/console
  data
  graphs
  models
  qml
  analysis)
