// Headers that nearly every test program source of the sanitizer trees parses:
// the standard library and GoogleTest. Precompiled once per test program, with
// that tree's sanitizer flags. No Qt: the device layer's tests build without its
// keywords, whose macros (slots) would clash with the layer's own names.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
