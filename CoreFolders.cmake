# The folders of the application's C++ (the static library vantrel_core and the
# sanitizer trees' copies of it): each folder's .cpp and .h belong to it.
# backend/ is the QML's face and what every feature shares; each feature lies in
# a folder of its own beneath it.
set(VANTREL_CORE_FOLDERS
  app
  backend
  backend/device
  backend/sensors
  backend/sensors/internal
  backend/localization
  backend/localization/internal
  backend/triggers
  backend/triggers/internal
  backend/recording
  backend/studies
  backend/studies/internal
  backend/streaming
  backend/streaming/internal
  backend/update
  backend/update/internal
  backend/console
  backend/console/internal
  data
  graphs
  models
  qml
  analysis)
