// Precompiled for every Qt test.
#pragma once
#include "pch_qt.h"
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include "platform/../platform/testing/qt_printers.h"
