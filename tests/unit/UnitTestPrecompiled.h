// Headers nearly every unit test parses: the standard library, GoogleTest, Eigen,
// JSON, logging and Qt Core. Precompiled once for the whole test binary.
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
