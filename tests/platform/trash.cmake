qv_add_test(test_freedesktop_trash LABEL core SOURCES test_freedesktop_trash.cpp LIBS qv_platform qv_core)
