qv_add_test(test_app_events LABEL core SOURCES test_app_events.cpp LIBS qv_core)
qv_add_test(test_trash_service LABEL core SOURCES test_trash_service.cpp LIBS qv_core)
