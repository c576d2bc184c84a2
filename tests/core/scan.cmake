qv_add_test(test_preferences LABEL core SOURCES test_preferences.cpp LIBS qv_core)
