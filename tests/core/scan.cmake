qv_add_test(test_preferences LABEL core SOURCES test_preferences.cpp LIBS qv_core)
qv_add_test(test_exclusions LABEL core SOURCES test_exclusions.cpp LIBS qv_core)
qv_add_test(test_scan_support LABEL core SOURCES test_scan_support.cpp LIBS qv_core)
qv_add_test(test_scan_engine LABEL core SOURCES test_scan_engine.cpp LIBS qv_core)
