qv_add_test(test_navigation LABEL shell SOURCES test_navigation.cpp LIBS qv_shell)
qv_add_test(test_app_state LABEL shell SOURCES test_app_state.cpp FakeClock.h LIBS qv_shell)
