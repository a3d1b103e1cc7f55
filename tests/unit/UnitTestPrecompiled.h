// Headers the unit tests parse: the standard library, GoogleTest and Qt Core nearly
// all of them, Eigen, JSON and logging a third to a half of them (left out, these
// saved the other tests no build time). Precompiled once for the whole test binary.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <QtCore/QtCore>
#include <QSignalSpy>
#include <QtGui/QImage>
