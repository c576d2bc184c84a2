#include "FakeScreenHost.h"
