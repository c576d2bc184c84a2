qv_add_test(test_running_apps LABEL platform SOURCES test_running_apps.cpp LIBS qv_platform)
