// Precompiled for every Qt test: each links the test main, so each has Qt
// Widgets, Qt Test and QCoro.
#pragma once
#include "pch_widgets.h"
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include "platform/../platform/testing/qt_printers.h"
