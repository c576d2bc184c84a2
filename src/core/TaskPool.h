#pragma once

#include <QThreadPool>

namespace qv {

// The pool for blocking file-system work (listings, walks, measurements). Not the global pool: a call that
// hangs on an unresponsive volume keeps its thread, and must not starve the rest of the program.
QThreadPool* ioPool();

} // namespace qv
