/*
 * Keeps one borrowed pointer to the installed signal object, which that object's destructor clears
 * so later callers get null instead of a dangling pointer.
 */
#include "gui/base/appsignals.h"

namespace {
AppSignals* g_signals = nullptr;
}  // namespace

AppSignals::AppSignals(QObject* parent) : QObject(parent) {}

AppSignals::~AppSignals() {
  if (g_signals == this) g_signals = nullptr;
}

AppSignals* gui_app_signals() { return g_signals; }

void gui_set_app_signals(AppSignals* signals_) { g_signals = signals_; }
