qv_add_test(test_history_putback LABEL core SOURCES test_history_putback.cpp LIBS qv_core)
