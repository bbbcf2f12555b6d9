#pragma once
// One QApplication for the widget tests of this program (offscreen platform).
#include "platform/tests/support/qt_application.h"

namespace programtest {

using testenv::application;
using testenv::processEventsUntil;

}  // namespace programtest
