// DisplayOptionsWidget: the panel that drops down from a display's "Display
// Options" button. It edits that display's displayoptions_t live (a change
// shows on the next frame), loads the values from the options when built (and
// again when its display is told the options were reset) and writes them back
// when destroyed. "Show photos on card" bypasses the record:
// it switches the display's photo proxy directly.
//
// The record belongs to the display widget and must outlive this panel's
// destructor, which reads it. Every value from the options goes through its
// control first, so the record holds only what the controls can hold. Main
// thread only.
#pragma once

#include <QWidget>

#include "gui/scene/displayoptions.h"

namespace Ui {
class DisplayOptionsWidget;
}
class QToolButton;

class DisplayOptionsWidget : public QWidget {
  Q_OBJECT

 public:
  DisplayOptionsWidget(displayoptions_t& options, QWidget* parent = nullptr);
  ~DisplayOptionsWidget() override;
  DisplayOptionsWidget(const DisplayOptionsWidget&) = delete;
  DisplayOptionsWidget& operator=(const DisplayOptionsWidget&) = delete;

  // Shows the values of the options and puts them into the record.
  void populate();
  // Writes the panel's state into the options record (not to the file).
  void save();

 public Q_SLOTS:
  void handleUpdateOptions();
  void handleFontSize(int index);
  void handleBackgroundColour();
  void handleGridColour();

 private:
  void chooseColour(QToolButton* button, tl::rgba_t& colour, const char* title);

  Ui::DisplayOptionsWidget* m_ui;
  displayoptions_t& m_options;
};
