#pragma once

#include <QWidget>

namespace qv {

class HelperMonitorModel;

// The companion's panel over its monitor model: the window, its port onto the model (owned by the window), and the
// model's questions asked in the panel's own alert. For the program's panel factory.
QWidget* makeHelperPanel(HelperMonitorModel& model);

} // namespace qv
