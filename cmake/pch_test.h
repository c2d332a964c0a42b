// Precompiled for every Qt test: each links the test main, so each has Qt
// Widgets and QCoro. Qt Test stays out: its headers read a macro that names
// each test's own directory.
#pragma once
#include "pch_widgets.h"
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include "platform/../platform/testing/qt_printers.h"
