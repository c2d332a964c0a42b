// Precompiled for the tests of the core and its tools: the standard headers
// they include nearly everywhere, GoogleTest, and the bridge's records, whose
// templates take longer to build than most of their sources.
#pragma once
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include "bridge_wire/item_body.h"
#include "bridge_wire/records.h"
