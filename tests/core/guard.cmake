qv_add_test(test_shell LABEL core SOURCES test_shell.cpp LIBS qv_core)
